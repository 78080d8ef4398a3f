"""A Lambert sweep of a day of departures (every 10 minutes) against a 10-minute time-of-flight grid,
next to a lamberthub izzo2015 loop over the same pairs (positions read from the same arcs, after one
warm-up call, which compiles it). Every pair's departure plus flight plus coast fits in the day.

Usage: PYTHONPATH=build/dev/python python3 bench/lambert_sweep_bench.py
"""
import math
import time as wall

import numpy as np
from lamberthub import izzo2015

from tarvelo import elements, enums, propagation, time

MU = 398600.4418
DAY = 57760
STEP = 600.0


def epoch(seconds):
    return time.ModifiedJulianDate(DAY, round(seconds * 1e9), enums.TimeSystem.UTC)


def arc(a, inc, u0):
    n = math.sqrt(MU / a**3)
    states = []
    for t in range(0, 2 * 86400 + 1, 60):
        u = u0 + n * t
        r = a * np.array([math.cos(u), math.sin(u) * math.cos(inc), math.sin(u) * math.sin(inc)])
        v = a * n * np.array([-math.sin(u), math.cos(u) * math.cos(inc), math.cos(u) * math.sin(inc)])
        states.append(elements.CartesianState(epoch(t), enums.ReferenceFrame.TEME, elements.CartesianVector(*r),
                                              elements.CartesianVector(*v)))
    return elements.Ephemeris.from_teme_states("arc", states)


def xyz(v):
    return np.array([v.x, v.y, v.z])


def main():
    chaser, target = arc(6850.0, math.radians(51.0), -0.7), arc(7000.0, math.radians(51.6), 0.0)
    n = math.sqrt(MU / 7000.0**3)
    drift = propagation.DriftOrbit(10.0, 10.0)
    coast = drift.get_gap_closure_duration(n).in_seconds()
    budget = 86400.0
    step = time.TimeSpan.from_seconds(STEP)
    t0 = wall.perf_counter()
    leg = propagation.sweep_lambert_legs(chaser, target, drift, epoch(0), epoch(budget + coast), step, step, n, MU)
    ours = wall.perf_counter() - t0

    pairs = [(i * STEP, k * STEP) for i in range(int(budget // STEP) + 1)
             for k in range(1, int((budget - i * STEP) // STEP) + 1)]
    inputs = []
    for d, tof in pairs:
        c = chaser.get_state_at_epoch(epoch(d))
        arrival = drift.arrival_state(target.get_state_at_epoch(epoch(d + tof)), MU)
        inputs.append((xyz(c.position), xyz(arrival.position), tof))
    izzo2015(MU, *inputs[0])
    t0 = wall.perf_counter()
    for r1, r2, tof in inputs:
        try:
            izzo2015(MU, r1, r2, tof)
        except Exception:  # noqa: BLE001 - a pair without a solution is skipped, as the sweep does
            pass
    theirs = wall.perf_counter() - t0
    print(f"{len(pairs):,} pairs; cheapest leg {leg!r}")
    print(f"tarvelo sweep_lambert_legs (interpolation, drift state, solve): {len(pairs) / ours:,.0f} pairs/s")
    print(f"lamberthub izzo2015 loop (solve only, inputs precomputed):      {len(pairs) / theirs:,.0f} pairs/s")


if __name__ == "__main__":
    main()
