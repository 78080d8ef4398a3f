"""Lambert solves per second on 10,000 random single-revolution geometries: tarvelo's LambertIOD
against lamberthub's izzo2015 on the same inputs (after one warm-up call, which compiles it).

Usage: PYTHONPATH=build/dev/python python3 bench/lambert_bench.py
"""
import math
import time

import numpy as np
from lamberthub import izzo2015

from tarvelo.elements import CartesianState, CartesianVector
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.estimation import LambertIOD
from tarvelo.time import ModifiedJulianDate

MU = 398600.4418
COUNT = 10_000


def geometries():
    rng = np.random.default_rng(2026)
    out = []
    while len(out) < COUNT:
        r1, r2 = rng.normal(size=3), rng.normal(size=3)
        r1 *= rng.uniform(6800, 42000) / np.linalg.norm(r1)
        r2 *= rng.uniform(6800, 42000) / np.linalg.norm(r2)
        c = r1 @ r2 / np.linalg.norm(r1) / np.linalg.norm(r2)
        if abs(c) > 0.999:
            continue
        a = 0.5 * (np.linalg.norm(r1) + np.linalg.norm(r2))
        out.append((r1, r2, rng.uniform(0.15, 0.9) * 2 * math.pi * math.sqrt(a**3 / MU)))
    return out


def main():
    cases = geometries()
    start = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    problems = []
    for r1, r2, tof in cases:
        end = ModifiedJulianDate(60000, int(round(tof * 1e9)), TimeSystem.UTC)
        problems.append(LambertIOD(CartesianState(start, ReferenceFrame.TEME, CartesianVector(*r1), None),
                                   CartesianState(end, ReferenceFrame.TEME, CartesianVector(*r2), None), MU, True))
    t0 = time.perf_counter()
    failed = 0
    for p in problems:
        try:
            p.solve()
        except ValueError:
            failed += 1
    ours = time.perf_counter() - t0
    izzo2015(MU, cases[0][0], cases[0][1], cases[0][2])
    t0 = time.perf_counter()
    for r1, r2, tof in cases:
        izzo2015(MU, r1, r2, tof)
    theirs = time.perf_counter() - t0
    print(f"tarvelo LambertIOD.solve: {COUNT / ours:,.0f} solves/s ({failed} without a single-revolution solution)")
    print(f"lamberthub izzo2015:      {COUNT / theirs:,.0f} solves/s")


if __name__ == "__main__":
    main()
