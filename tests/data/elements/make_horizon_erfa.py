# Writes horizon_erfa.txt: azimuth and elevation of Earth-fixed (ITRF) topocentric angles seen
# from a WGS-84 site, by pyerfa's hd2ae with the hour angle h = longitude - right ascension,
# and their rates by central differences of hd2ae (step 0.01 s).
# Columns: lat_deg lon_deg h_km ra dec ra_rate dec_rate az el az_rate el_rate (rad, rad/s).
import math

import erfa

cases = [  # site (deg, deg, km), ITRF right ascension, declination (rad) and their rates (rad/s)
    (0.0, 0.0, 0.0, 0.3, 0.4, 1e-3, -2e-3),
    (39.007, -104.883, 2.19456, 4.0, 0.9, -5e-4, 3e-4),
    (-33.5, 151.2, 0.1, 2.2, -1.1, 2e-3, 1e-3),
    (64.8, 212.3, 0.2, 0.1, 1.2, 7e-4, -4e-4),
    (28.5, -80.6, 0.0, 5.0, -0.2, -1e-3, 6e-4),
]
DT = 0.01


def az_el(lat, lon, ra, dec):
    return erfa.hd2ae(lon - ra, dec, lat)


with open("horizon_erfa.txt", "w") as out:
    out.write("# lat_deg lon_deg h_km ra dec ra_rate dec_rate az el az_rate el_rate (pyerfa hd2ae)\n")
    for lat_d, lon_d, h, ra, dec, dra, ddec in cases:
        lat, lon = math.radians(lat_d), math.radians(lon_d)
        az, el = az_el(lat, lon, ra, dec)
        az_p, el_p = az_el(lat, lon, ra + dra * DT, dec + ddec * DT)
        az_m, el_m = az_el(lat, lon, ra - dra * DT, dec - ddec * DT)
        daz = math.remainder(az_p - az_m, 2 * math.pi) / (2 * DT)
        values = [lat_d, lon_d, h, ra, dec, dra, ddec, float(az), float(el), daz, float(el_p - el_m) / (2 * DT)]
        out.write(" ".join(repr(float(v)) for v in values) + "\n")
