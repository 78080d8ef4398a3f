"""Writes nrlmsise00_pymsis.csv: NRLMSISE-00 total mass density (kg/m^3) from pymsis 0.13
(version 0, an independent implementation) on an altitude, latitude, longitude and time grid
with fixed F10.7, 81-day F10.7 and Ap (every Ap of the 3-hour history equal).

    python3 tests/data/atmosphere/make_nrlmsise00_pymsis.py
"""
import pathlib

import numpy as np
import pymsis

F107, F107A, AP = 150.0, 140.0, 12.0
# 310 km, not 300: the model switches its lower-thermosphere profile at 300 km.
ALTITUDES = [90.0, 110.0, 150.0, 200.0, 310.0, 400.0, 550.0, 700.0, 850.0, 1000.0]
LATITUDES = [-70.0, -20.0, 0.0, 35.0, 80.0]
LONGITUDES = [-150.0, 0.0, 100.0]
# (day of year 2017, seconds of the day)
TIMES = [(15, 0.0), (15, 43200.0), (172, 21600.0), (300, 64800.0)]


def main():
    rows = []
    for doy, sec in TIMES:
        date = np.datetime64("2017-01-01") + np.timedelta64(doy - 1, "D") + np.timedelta64(int(sec), "s")
        for lat in LATITUDES:
            for lon in LONGITUDES:
                out = pymsis.calculate(date, lon, lat, ALTITUDES, f107s=[F107], f107as=[F107A],
                                       aps=[[AP] * 7], version=0, geomagnetic_activity=-1)
                rho = np.asarray(out)[..., pymsis.Variable.MASS_DENSITY].ravel()
                for alt, r in zip(ALTITUDES, rho):
                    rows.append((doy, sec, alt, lat, lon, F107A, F107, AP, float(r)))
    path = pathlib.Path(__file__).with_name("nrlmsise00_pymsis.csv")
    with path.open("w") as f:
        f.write("doy,sec,alt_km,lat_deg,lon_deg,f107a,f107,ap,rho_kg_m3\n")
        for r in rows:
            f.write(",".join(repr(v) for v in r[:-1]) + f",{r[-1]:.10e}\n")


if __name__ == "__main__":
    main()
