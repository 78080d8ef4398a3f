#!/usr/bin/env python3
"""Per-point cost of NRLMSISE-00 in pymsis (version 0), batched and one point per call,
for comparison with bench_bodies."""
import time

import numpy as np
import pymsis

rng = np.random.default_rng(1)
n = 20000
dates = np.datetime64("2003-06-21T12:00") + rng.integers(0, 86400, n).astype("timedelta64[s]")
lons, lats, alts = rng.uniform(-180, 180, n), rng.uniform(-90, 90, n), rng.uniform(100, 1000, n)
f107 = np.full(n, 150.0)
aps = np.full((n, 7), 4.0)

start = time.perf_counter()
pymsis.calculate(dates, lons, lats, alts, f107, f107, aps, version=0, geomagnetic_activity=-1)
batched = (time.perf_counter() - start) / n

calls = 2000
start = time.perf_counter()
for i in range(calls):
    pymsis.calculate(dates[i], lons[i], lats[i], alts[i], f107[i], f107[i], aps[i : i + 1], version=0,
                     geomagnetic_activity=-1)
single = (time.perf_counter() - start) / calls

print(f"pymsis NRLMSISE-00, batched:      {batched * 1e9:8.0f} ns/point")
print(f"pymsis NRLMSISE-00, one per call: {single * 1e9:8.0f} ns/call")
