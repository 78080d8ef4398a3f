#!/usr/bin/env python3
"""Sensor scheduling of Dwell requests revisited as often as they last (revisit interval equal to the
dwell): every occurrence fills its whole cadence slot. The first 10, 20 and 40 LEO objects of the
public catalogue of 2021-05-29 (epochs moved into the fixture Earth-orientation tables), one Dwell
of 60 s revisited every 60 s each, over 2 hours at one site with one sensor; the greedy solve
(local search on) and the ConstraintProgramming optimizer. Prints the time of each run and its
ratio to the previous size: near 2 for work linear in the occurrences, near 4 for quadratic, and
a digest of the schedule's looks, to compare the schedules of two builds.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/cadence_dwell_bench.py [hours [greedy|ew|cp]]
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

Every optimizer, same machine under load, same looks for all three (digests equal per size):
    horizon  optimizer              10 targets   20 targets        40 targets
    2 h      Greedy                    0.012 s      0.030 s (x2.5)    0.050 s (x1.7)
    2 h      EffectWeighted            0.33 s       0.86 s  (x2.6)    1.43 s  (x1.7)
    2 h      ConstraintProgramming     1.07 s       2.08 s  (x1.9)    2.08 s  (x1.0)
    6 h      Greedy                    0.36 s       1.23 s  (x3.4)    5.93 s  (x4.8)
    6 h      EffectWeighted            1.67 s       4.57 s  (x2.7)    13.5 s  (x3.0)
    6 h      ConstraintProgramming     65.6 s       20.8 s  (x0.3)    11.6 s  (x0.6)
    24 h     Greedy                    6.4 s        30.1 s  (x4.7)
The issue's 2 h instance (1.8, 10 and 79 s) now takes at most 2.1 s with any optimizer.
Then the local search lists the two-look moves of a freed look with an earlier one from indexes
instead of visiting every earlier look, makes a one-look move only where its replay placed
both demands, reuses x's slot from a replay where the move leaves its search as it was, and
remembers the slot of a demand in the hole between two looks (load 2.5-3.5, best of two runs,
same digests for every optimizer over 2 h and 6 h and for the greedy day):
    Greedy, 24 h:  10/20/40 targets 0.074/0.21/1.81 s -> 0.073/0.18/1.50 s
    Greedy, 3 h:   10/40 targets    0.011/0.059 s     -> 0.007/0.047 s
A 1 s Dwell revisited every second (the scheduling tests' site and targets, one sensor without
steering constraints): over 12 h, 3 targets 9.7 s -> 2.9 s (one target 0.15 s); over 24 h,
3 targets 22.2 s -> 4.0 s. Its local search places nothing: each of the ~240 revisits searched
in vain reads a stretch of about 120 looks, every one of which frees it a second's room, so
each still costs a replay per look and the moves its replays cannot rule out. Counted
inside the greedy local search over 24 h: the targets it tries grow with the occurrences
(13,966 and 28,174 tries for 10 and 20 targets, none of them placed), but the work of one try
does not stay flat: 367 and 514 pairs listed, 41 and 68 pair trials, 2.4 and 10.4 replays per
try, as the schedule holds 434 and 626 looks. The constraint programming search spends its
250,000 nodes in every 6 h run; a node probes every candidate its parent could still place, and
the 10-target day has the most of them.
Then the screen that finds a two-look move's first demand landing back where it was also serves
a demand of the target's own cadence whose floor and ceiling the target's slot leaves as they
were (same digests): over 24 h with 40 targets the move trials fall from 23,509 to 13,618, the
time hardly (greedy day, 10/20/40 targets 0.084/0.18/1.53 s -> 0.074/0.17/1.51 s); the screens
themselves (the slot a lifted look frees, 18 %, and `disturbs`) now hold most of the time.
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
    chosen = {"greedy": SensorOptimizer.Greedy, "ew": SensorOptimizer.EffectWeighted,
              "cp": SensorOptimizer.ConstraintProgramming}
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
