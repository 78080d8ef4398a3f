#!/usr/bin/env python3
"""Writes nrlmsise00_pymsis.txt: NRLMSISE-00 (pymsis, version=0) at random inputs with the
3-hour Ap history (geomagnetic_activity=-1), all other switches on.

Columns: doy sec alt_km lat_deg lon_deg f107a f107 ap1..ap7 rho_kg_m3 T_K
Run: python3 make_pymsis_fixture.py > nrlmsise00_pymsis.txt
"""
import numpy as np
import pymsis

rng = np.random.default_rng(20240612)
n = 60
base = np.datetime64("2003-01-01T00:00:00")
seconds = rng.integers(0, 365 * 86400, n)
dates = base + seconds.astype("timedelta64[s]")
lons = rng.uniform(-180, 180, n)
lats = rng.uniform(-89, 89, n)
alts = np.concatenate([rng.uniform(0, 120, 15), rng.uniform(120, 1000, 45)])
f107a = rng.uniform(65, 250, n)
f107 = f107a * rng.uniform(0.7, 1.4, n)
aps = rng.uniform(0, 150, (n, 7))
out = pymsis.calculate(dates, lons, lats, alts, f107, f107a, aps, version=0, geomagnetic_activity=-1)
print("# NRLMSISE-00 by pymsis", pymsis.__version__, "(version=0, geomagnetic_activity=-1)")
print("# doy sec alt_km lat_deg lon_deg f107a f107 ap1 ap2 ap3 ap4 ap5 ap6 ap7 rho_kg_m3 T_K")
for i in range(n):
    t = dates[i].astype(object)
    doy = t.timetuple().tm_yday
    sec = t.hour * 3600 + t.minute * 60 + t.second
    row = [doy, sec, alts[i], lats[i], lons[i], f107a[i], f107[i], *aps[i],
           out[i, pymsis.Variable.MASS_DENSITY], out[i, pymsis.Variable.TEMPERATURE]]
    print(" ".join(repr(float(v)) for v in row))
