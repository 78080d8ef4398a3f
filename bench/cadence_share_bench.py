#!/usr/bin/env python3
"""Sensor scheduling of a catalogue in which one target in ten is a Dwell revisited as often as it
lasts (revisit interval equal to the 60 s dwell), the others one Dwell of 60 s each: the first
50 to 300 LEO objects of the public catalogue of 2021-05-29 (epochs moved into the fixture
Earth-orientation tables), six sites with one steered sensor each (2 deg/s, 10 s settling), the
default greedy run (local search on). Each revisited target asks for 360 looks over 6 hours; the
sensors hold a few dozen of them, so most revisits stay unplaced as "cadence revisit exceeds
available sensor capacity". Prints the time of each run, its ratio to the previous size, the
counts, and a digest of the looks and of the unplaced records with their reasons, to compare the
schedules of two builds.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/cadence_share_bench.py [hours [counts...]]
Arguments set the horizon in hours (default 6) and the target counts (default 50 100 200 300).

Shared 8-core machine under load, 6 h, before and after the local search lets one failed search
of a revisit decide its later siblings that it would repeat (their own earliest starts under the
floor their placed predecessors keep, or in one gap between access windows); digests equal:
    targets   before      after
       50      4.56 s     0.12 s
      100     15.2 s      0.16 s
      200     86.2 s      1.42 s
      300     80.8 s      7.56 s
The rest still grows faster than the targets: revisits inside access windows whose cadence has
fewer than three looks placed before them are searched one by one, as their floors differ.
Over 24 h, 100 targets take 45.6 s -> 1.03 s; over 12 h, 150 targets 26.7 s -> 1.29 s.
`cadence_dwell_bench.py` (every target revisited, one site), same digests: 3 h greedy
0.13/0.42/0.66 s -> 0.013/0.052/0.13 s for 10/20/40 targets; 24 h greedy, 10 targets,
9.6 s -> 0.11 s.
"""
import hashlib
import math
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import sensor_scheduling_bench as common  # noqa: E402
from tarvelo import bodies, events  # noqa: E402
from tarvelo.enums import SensorTaskType  # noqa: E402
from tarvelo.time import TimeSpan  # noqa: E402

DWELL = TimeSpan.from_seconds(60.0)
SITES = [(40.0, -105.3), (28.5, -80.6), (-31.0, 116.0), (51.5, -0.1), (35.0, 139.0), (-33.9, 18.4)]
EVERY = 10  # one target in EVERY has the revisited Dwell


def network():
    net = bodies.SensorNetwork()
    steering = bodies.SensorSteeringConstraints(slew_rate=math.radians(2.0), settle_time=10.0)
    for lat, lon in SITES:
        net.add_ground_station(common.station(lat, lon, 1, steering))
    return net


def run(count, hours):
    requests = [events.SensorTaskRequest(s, 5, [SensorTaskType.Dwell(DWELL, DWELL) if i % EVERY == 0
                                               else SensorTaskType.Dwell(DWELL)])
                for i, s in enumerate(common.leo_satellites(count))]
    net = network()
    t = time.perf_counter()
    schedule = net.schedule(requests, common.T0, common.T0 + TimeSpan.from_seconds(hours * 3600.0),
                            events.SensorSchedulingOptions())
    return time.perf_counter() - t, schedule


def digest(schedule):
    looks = [(l.target.id, l.occurrence_index, l.sensor.id, str(l.start), str(l.end))
             for l in schedule.scheduled_tasks]
    unplaced = [(u.task.target.id, u.task.occurrence_index, u.reason) for u in schedule.unscheduled_tasks]
    return hashlib.sha1(repr((looks, unplaced)).encode()).hexdigest()[:12]


def main():
    hours = float(sys.argv[1]) if len(sys.argv) > 1 else 6.0
    counts = [int(a) for a in sys.argv[2:]] or [50, 100, 200, 300]
    previous = None
    for count in counts:
        seconds, schedule = run(count, hours)
        ratio = f"x{seconds / previous:5.2f}" if previous else "     -"
        over = sum(u.reason == "cadence revisit exceeds available sensor capacity" for u in schedule.unscheduled_tasks)
        print(f"{hours:g} h, {count:>4} targets: {seconds:8.2f} s ({ratio}), {len(schedule.scheduled_tasks)} looks, "
              f"{len(schedule.unscheduled_tasks)} unplaced ({over} over capacity), digest {digest(schedule)}",
              flush=True)
        previous = seconds


if __name__ == "__main__":
    main()
