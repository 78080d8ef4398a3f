#!/usr/bin/env python3
"""Sensor scheduling: the constraint-programming optimizer next to OR-Tools CP-SAT on the same
small instances, and a greedy run of 10 sensors and 2,000 requests over 24 hours.

Instances: the first 8 objects of Starlink group 2021-040 (tests/data/constellation) over their
first pass group above one site (10 degree mask), one soft Dwell each of a given length and
distinct weights. CP-SAT gets the same access windows as our scheduler (read back from a
schedule of the windows' targets) as one optional interval per (task, window), no overlap,
weights maximised. Both objectives and both times are printed; our time is that of
`schedule_with_context` on a prepared context (the optimizer's own cost plus the greedy pass
it starts from), CP-SAT's that of `Solve`.

The greedy run: the first 2,000 LEO element sets of the public catalogue of 2021-05-29
(../shared/data/catalog) with their epochs moved into the fixture Earth-orientation tables,
five sites with two sensors each, one Sample per object, 24 hours; the context preparation and
the schedule are timed separately, on one worker and on all cores (median of three).

The scaling runs: `SensorNetwork.schedule` (context preparation included) of the first 10, 20
and 40 LEO objects of the same catalogue with hourly Sample revisits over 24 hours at one site
with one steered sensor (2 deg/s, 10 s settling), and the default greedy run (local search on)
of 160 objects with one Dwell of 60 s each at the same site over 6 hours; median of three.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/sensor_scheduling_bench.py
"""
import math
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
import _fixture_data  # noqa: E402

_fixture_data.install()

import tarvelo  # noqa: E402
from tarvelo import bodies, elements, events  # noqa: E402
from tarvelo.enums import SensorOptimizer, SensorTaskType, TimeSystem  # noqa: E402
from tarvelo.time import ModifiedJulianDate, TimeSpan  # noqa: E402

T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)
CATALOGUE = ROOT.parent / "shared" / "data" / "catalog" / "full_catalog_2021-05-29.txt"


def checksum(line):
    return str(sum(int(c) if c.isdigit() else c == "-" for c in line[:68]) % 10)


def moved(line1, line2):
    line1 = line1[:18] + "17015.00000000" + line1[32:68]
    return line1 + checksum(line1), line2[:68] + checksum(line2)


def station(lat, lon, sensors, steering=None):
    s = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.0))
    for k in range(sensors):
        sensor = bodies.Sensor().with_id(f"{lat}/{lon}/{k}")
        sensor.constraints = bodies.SensorConstraints(minimum_earth_angle=math.pi / 2 + math.radians(10.0))
        sensor.steering_constraints = steering
        s.add_sensor(sensor)
    return s


def cp_sat(looks_windows, weights, duration):
    from ortools.sat.python import cp_model
    model = cp_model.CpModel()
    intervals, objective = [], []
    for windows, weight in zip(looks_windows, weights):
        chosen = []
        for a, b in windows:
            if b - a < duration:
                continue
            start = model.NewIntVar(math.ceil(a), math.floor(b - duration), "")
            present = model.NewBoolVar("")
            intervals.append(model.NewOptionalIntervalVar(start, duration, start + duration, present, ""))
            chosen.append(present)
        model.Add(sum(chosen) <= 1)
        objective += [int(round(1000 * weight)) * p for p in chosen]
    model.AddNoOverlap(intervals)
    model.Maximize(sum(objective))
    solver = cp_model.CpSolver()
    solver.parameters.num_workers = 1
    t = time.perf_counter()
    solver.Solve(model)
    return solver.ObjectiveValue() / 1000.0, time.perf_counter() - t


def cp_versus_cp_sat():
    rows = (ROOT / "tests" / "data" / "constellation" / "screening_subset.txt").read_text().splitlines()
    sats = [bodies.Satellite.from_tle(elements.TLE(*moved(rows[i + 1], rows[i + 2]))) for i in range(0, 24, 3)]
    net = bodies.SensorNetwork()
    net.add_ground_station(station(40.0, -105.3, 1))
    start, end = T0 + TimeSpan.from_seconds(34000), T0 + TimeSpan.from_seconds(35400)
    samples = [events.SensorTaskRequest(s, 5, [SensorTaskType.Sample]) for s in sats]
    context = net.prepare_scheduling_context(samples, start, end)
    print("constraint programming next to CP-SAT (one sensor, 8 targets)")
    print(f"{'dwell s':>8} {'ours':>8} {'CP-SAT':>8} {'ours s':>9} {'CP-SAT s':>9}")
    for dwell in (60, 90, 120, 180):
        requests = []
        for k, s in enumerate(sats):
            r = events.SensorTaskRequest(s, 5, [SensorTaskType.Dwell(TimeSpan.from_seconds(dwell))])
            r.effect_weight = 1.0 + 0.25 * k
            requests.append(r)
        options = events.SensorSchedulingOptions(optimizer=SensorOptimizer.ConstraintProgramming)
        t = time.perf_counter()
        ours = net.schedule_with_context(context, requests, options)
        ours_time = time.perf_counter() - t
        # Each target's window as our scheduler sees it: its start from a zero-length Dwell, its
        # length from the longest Dwell that still fits (bisection on whole seconds).
        pass_windows = []
        for s in sats:
            w = []
            probe = events.SensorTaskRequest(s, 5, [SensorTaskType.Dwell(TimeSpan.from_seconds(0))])
            first = net.schedule_with_context(context, [probe], events.SensorSchedulingOptions())
            if first.scheduled_tasks:
                a = (first.scheduled_tasks[0].start - start).in_seconds()
                lo, hi = 0, int((end - start).in_seconds())
                while lo < hi:
                    mid = (lo + hi + 1) // 2
                    trial = events.SensorTaskRequest(s, 5, [SensorTaskType.Dwell(TimeSpan.from_seconds(mid))])
                    if net.schedule_with_context(context, [trial], events.SensorSchedulingOptions()).scheduled_tasks:
                        lo = mid
                    else:
                        hi = mid - 1
                w.append((a, a + lo))
            pass_windows.append(w)
        exact, exact_time = cp_sat(pass_windows, [r.effect_weight for r in requests], dwell)
        print(f"{dwell:>8} {ours.total_effect_weight:>8.2f} {exact:>8.2f} {ours_time:>9.4f} {exact_time:>9.4f}")


def leo_satellites(count):
    lines, line1 = [], None
    for line in CATALOGUE.read_text().splitlines():
        if line.startswith("1 "):
            line1 = line
        elif line.startswith("2 ") and line1 and float(line[52:63]) > 11.25:  # LEO: more than 11.25 rev/day
            lines.append(moved(line1, line))
            if len(lines) == count:
                break
    return [bodies.Satellite.from_tle(elements.TLE(*l)) for l in lines]


def steered_site():
    net = bodies.SensorNetwork()
    steering = bodies.SensorSteeringConstraints(slew_rate=math.radians(2.0), settle_time=10.0)
    net.add_ground_station(station(40.0, -105.3, 1, steering))
    return net


def median_time(call):
    times = []
    for _ in range(3):
        t = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - t)
    return statistics.median(times), result


def scaling():
    print("\nscaling: one steered sensor (median of 3)", flush=True)
    net = steered_site()
    hourly = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(3600.0))
    for n in (10, 20, 40):
        requests = [events.SensorTaskRequest(s, 5, [hourly]) for s in leo_satellites(n)]
        seconds, schedule = median_time(lambda: net.schedule(requests, T0, T0 + TimeSpan.from_seconds(86400.0),
                                                             events.SensorSchedulingOptions()))
        print(f"  hourly revisits, {n:>3} targets: {seconds:8.3f} s, {len(schedule.scheduled_tasks)} looks, "
              f"{len(schedule.unscheduled_tasks)} unplaced", flush=True)
    requests = [events.SensorTaskRequest(s, 5, [SensorTaskType.Dwell(TimeSpan.from_seconds(60.0))])
                for s in leo_satellites(160)]
    end = T0 + TimeSpan.from_seconds(6 * 3600.0)
    context = net.prepare_scheduling_context(requests, T0, end)
    seconds, schedule = median_time(lambda: net.schedule_with_context(context, requests, events.SensorSchedulingOptions()))
    print(f"  greedy with local search, 160 targets: {seconds:8.3f} s, {len(schedule.scheduled_tasks)} looks", flush=True)


def greedy_run(threads):
    sats = leo_satellites(2000)
    net = bodies.SensorNetwork()
    for lat, lon in [(40.0, -105.3), (-31.9, 115.9), (69.6, 18.9), (28.5, -80.6), (35.7, 139.7)]:
        net.add_ground_station(station(lat, lon, 2))
    requests = [events.SensorTaskRequest(s, 5, [SensorTaskType.Sample]) for s in sats]
    end = T0 + TimeSpan.from_seconds(86400)
    tarvelo.set_thread_count(threads)  # the pool is sized once per process
    prepare, solve = [], []
    for _ in range(3):
        t = time.perf_counter()
        context = net.prepare_scheduling_context(requests, T0, end)
        prepare.append(time.perf_counter() - t)
        t = time.perf_counter()
        schedule = net.schedule_with_context(context, requests, events.SensorSchedulingOptions())
        solve.append(time.perf_counter() - t)
    print(f"  {threads:>2} threads: prepare {statistics.median(prepare):.3f} s, schedule "
          f"{statistics.median(solve):.3f} s, {len(schedule.scheduled_tasks)} looks, "
          f"{len(schedule.unscheduled_tasks)} unplaced", flush=True)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--greedy":
        greedy_run(int(sys.argv[2]))
    else:
        cp_versus_cp_sat()
        scaling()
        print("\ngreedy: 10 sensors, 2000 requests, 24 h (median of 3)", flush=True)
        for threads in (1, os.cpu_count()):
            subprocess.run([sys.executable, __file__, "--greedy", str(threads)], check=True)
