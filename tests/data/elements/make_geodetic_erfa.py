# Writes geodetic_erfa.txt: lat_deg lon_deg h_km x_km y_km z_km on the WGS-84 ellipsoid (pyerfa gd2gc).
import math

import erfa

points = [(0.0, 0.0, 0.0), (34.352496, 46.4464, 5085.22), (39.007, -104.883, 2.19456),
          (-33.5, 151.2, 0.1), (89.9, 10.0, 400.0), (-60.0, -170.0, 35786.0), (12.0, 179.99, -0.4)]
with open("geodetic_erfa.txt", "w") as out:
    out.write("# lat_deg lon_deg h_km x_km y_km z_km (pyerfa gd2gc, WGS84)\n")
    for lat, lon, h in points:
        xyz = erfa.gd2gc(1, math.radians(lon), math.radians(lat), h * 1000.0) / 1000.0
        out.write(f"{lat!r} {lon!r} {h!r} {float(xyz[0])!r} {float(xyz[1])!r} {float(xyz[2])!r}\n")
