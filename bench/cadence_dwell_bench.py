#!/usr/bin/env python3
"""Sensor scheduling of Dwell requests revisited as often as they last (revisit interval equal to the
dwell): every occurrence fills its whole cadence slot. The first 10, 20 and 40 LEO objects of the
public catalogue of 2021-05-29 (epochs moved into the fixture Earth-orientation tables), one Dwell
of 60 s revisited every 60 s each, over 2 hours at one site with one sensor; the greedy solve
(local search on) and the ConstraintProgramming optimizer. Prints the time of each run and its
ratio to the previous size: near 2 for work linear in the occurrences, near 4 for quadratic, and
a digest of the schedule's looks, to compare the schedules of two builds.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/cadence_dwell_bench.py [hours [greedy|cp]]
An argument sets the horizon in hours (default 2) and a second one runs that optimizer only.

Greedy over 24 hours (`cadence_dwell_bench.py 24 greedy`), on a shared 8-core machine, with the
same looks (digests equal) before and after the local search lists only the two-look moves whose
looks bound the target or are read by its slot searches, and copies only the stretch of a
timeline a move reads:
    targets   before     after
       10     110 s      7.0 s
       20     448 s       28 s   (before: the measure of the previous round)
The time still grows about fourfold from 10 to 20 targets: when the one-look move of a target's
cadence neighbour finds the target a slot, every look before that neighbour is screened (cheaply,
without a trial) for the two-look moves whose other demand could land where the neighbour's
search reads.
"""
import hashlib
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import sensor_scheduling_bench as common  # noqa: E402
from tarvelo import events  # noqa: E402
from tarvelo.enums import SensorOptimizer, SensorTaskType  # noqa: E402
from tarvelo.time import TimeSpan  # noqa: E402

DWELL = TimeSpan.from_seconds(60.0)
HOURS = 2.0


def run(count, optimizer, hours):
    net = common.steered_site()
    requests = [events.SensorTaskRequest(s, 5, [SensorTaskType.Dwell(DWELL, DWELL)])
                for s in common.leo_satellites(count)]
    options = events.SensorSchedulingOptions(optimizer=optimizer)
    t = time.perf_counter()
    schedule = net.schedule(requests, common.T0, common.T0 + TimeSpan.from_seconds(hours * 3600.0), options)
    return time.perf_counter() - t, schedule


def digest(schedule):
    looks = [(l.target.id, l.occurrence_index, str(l.start), str(l.end)) for l in schedule.scheduled_tasks]
    return hashlib.sha1(repr(looks).encode()).hexdigest()[:12]


def main():
    hours = float(sys.argv[1]) if len(sys.argv) > 1 else HOURS
    chosen = {"greedy": SensorOptimizer.Greedy, "cp": SensorOptimizer.ConstraintProgramming}
    optimizers = [chosen[sys.argv[2]]] if len(sys.argv) > 2 else list(chosen.values())
    for optimizer in optimizers:
        previous = None
        for count in (10, 20, 40):
            seconds, schedule = run(count, optimizer, hours)
            ratio = f"{seconds / previous:6.2f}" if previous else "     -"
            print(f"{optimizer} over {hours:g} h: {count:>3} targets {seconds:9.3f} s (x{ratio}), {len(schedule.scheduled_tasks)} looks, "
                  f"{len(schedule.unscheduled_tasks)} unplaced, digest {digest(schedule)}", flush=True)
            previous = seconds


if __name__ == "__main__":
    main()
