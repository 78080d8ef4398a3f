#!/usr/bin/env python3
"""Writes sun_moon_erfa.txt: geocentric Sun and Moon positions (km, mean equator and equinox of
date) from ERFA (epv00 and moon98, rotated by the IAU 2006 bias-precession matrix pmat06).

Columns: mjd_tt sun_x sun_y sun_z moon_x moon_y moon_z. Run: python3 make_sun_moon.py > sun_moon_erfa.txt
"""
import erfa
import numpy as np

AU_KM = 149597870.7
rng = np.random.default_rng(20240611)
print("# mjd_tt sun_x sun_y sun_z moon_x moon_y moon_z  (km, mean of date; ERFA epv00/moon98/pmat06)")
for mjd in np.sort(rng.uniform(47892.0, 66154.0, 24)):  # 1990 .. 2040
    jd1, jd2 = 2400000.5, float(mjd)
    pvh, _ = erfa.epv00(jd1, jd2)
    p = erfa.pmat06(jd1, jd2)
    sun = p @ (-np.asarray(pvh[0]) * AU_KM)
    moon = p @ (np.asarray(erfa.moon98(jd1, jd2)[0]) * AU_KM)
    print(f"{mjd:.9f} " + " ".join(f"{v:.6f}" for v in (*sun, *moon)))
