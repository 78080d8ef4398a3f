"""The reference for frames_transform_bench.cpp: the same 10^6 TEME->ITRS and GCRS->ITRS state transforms over
10^3 distinct epochs with astropy, on the same finals data. The states are laid out as 10^3 rows of the 10^3
epochs, so that astropy broadcasts and computes each epoch's transform once (as the C++ batch does), not once
per state.

Run from the repository root after building the benches (bench/CMakeLists.txt): it runs the C++ bench on all
workers and on one first, so that both tools are timed in the same run."""
import os
import subprocess
import time
from pathlib import Path

import astropy.units as u
import numpy as np
from astropy.coordinates import GCRS, ITRS, TEME, CartesianDifferential, CartesianRepresentation
from astropy.time import Time
from astropy.utils import iers

root = Path(__file__).resolve().parent.parent
ours = root / "build" / "bench" / "frames_transform_bench"
if ours.exists():
    for workers in (os.cpu_count(), 1):
        subprocess.run([str(ours), str(workers)], check=True,
                       env={**os.environ, "TARVELO_DATA_DIR": str(root / "tests" / "data" / "frames")})
else:
    print(f"{ours} is not built: astropy alone")

iers.conf.auto_download = False
iers.earth_orientation_table.set(iers.IERS_A.open("/work/shared/data/eop/finals2000A.all"))

N, E = 1_000_000, 1_000
k = np.arange(E)
mjd = 58795 + (k * 80 // E) + ((k * 7_777_777_777_777) % 86_400_000_000_000) / 8.64e13
a = (1e-3 * np.arange(N)).reshape(N // E, E)  # state i has epoch i % E, as in the C++ bench
rep = CartesianRepresentation(7000 * np.cos(a) * u.km, 7000 * np.sin(a) * u.km, np.full(a.shape, 100.0) * u.km,
                              differentials=CartesianDifferential(-7.5 * np.sin(a) * u.km / u.s,
                                                                  7.5 * np.cos(a) * u.km / u.s,
                                                                  np.full(a.shape, 0.1) * u.km / u.s))
t = Time(mjd, format="mjd", scale="utc")
for name, frame in (("TEME->ITRS", TEME), ("GCRS->ITRS", GCRS)):
    start = time.perf_counter()
    frame(rep, obstime=t).transform_to(ITRS(obstime=t))
    print(f"{name}: {N} states, {E} epochs: astropy {time.perf_counter() - start:.3f} s")
