#!/usr/bin/env python3
"""Random scheduling instances (one or two sites, up to 14 LEO objects of the public catalogue,
Dwells revisited as often as they last or less often, Sample cadences, varied bands, pass caps
and optimizers over half an hour to three hours), each schedule written out look by look with
its unplaced records. Run it on two builds and compare the outputs to check that a speed change
left the schedules as they were; the time of each run goes to stderr.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/scheduling_random_digest.py FIRST_SEED END_SEED > schedules.txt
"""
import math
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import sensor_scheduling_bench as common  # noqa: E402
from tarvelo import bodies, events  # noqa: E402
from tarvelo.enums import SensorOptimizer, SensorTaskType  # noqa: E402
from tarvelo.time import TimeSpan  # noqa: E402

SATS = common.leo_satellites(60)

def instance(seed):
    rng = random.Random(seed)
    net = bodies.SensorNetwork()
    steering = None if rng.random() < 0.3 else bodies.SensorSteeringConstraints(
        slew_rate=math.radians(rng.choice([0.5, 2.0, 5.0])), settle_time=rng.choice([0.0, 5.0, 10.0]))
    for k in range(rng.choice([1, 1, 2])):
        net.add_ground_station(common.station(rng.uniform(-50, 60), rng.uniform(-180, 180), rng.choice([1, 1, 2]), steering))
    sats = rng.sample(SATS, rng.randint(3, 14))
    requests = []
    for s in sats:
        types, seen = [], set()
        for _ in range(rng.choice([1, 1, 2])):
            kind = rng.random()
            if kind < 0.5:
                dwell = rng.choice([20.0, 60.0, 120.0])
                revisit = rng.choice([dwell, dwell, dwell * 2, 300.0, None])
                if ("d", dwell, revisit) in seen: continue
                seen.add(("d", dwell, revisit))
                types.append(SensorTaskType.Dwell(TimeSpan.from_seconds(dwell), TimeSpan.from_seconds(revisit))
                             if revisit else SensorTaskType.Dwell(TimeSpan.from_seconds(dwell)))
            elif kind < 0.8:
                revisit = rng.choice([60.0, 600.0])
                if ("s", revisit) in seen: continue
                seen.add(("s", revisit))
                types.append(SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(revisit)))
            else:
                if "s" in seen: continue
                seen.add("s")
                types.append(SensorTaskType.Sample)
        if not types: types.append(SensorTaskType.Sample)
        requests.append(events.SensorTaskRequest(s, rng.choice([1, 3, 5, 5, 7]), types))
    hours = rng.choice([0.5, 1.0, 2.0, 3.0])
    opt = rng.choice([SensorOptimizer.Greedy, SensorOptimizer.Greedy, SensorOptimizer.ConstraintProgramming])
    options = events.SensorSchedulingOptions(optimizer=opt, hard_band_cutoff=rng.choice([0, 1, 3]),
                                             local_search_pass_cap=rng.choice([1, 2, 3]))
    return net, requests, hours, options

def digest(schedule):
    out = []
    for l in schedule.scheduled_tasks:
        out.append(f"L {l.target.id} {l.occurrence_index} {l.sensor.id} {l.start} {l.end} {l.provenance}")
    for u in schedule.unscheduled_tasks:
        out.append(f"U {u.task.target.id} {u.task.occurrence_index} {u.task.task_type} {u.reason}")
    return out

first, last = int(sys.argv[1]), int(sys.argv[2])
for seed in range(first, last):
    net, requests, hours, options = instance(seed)
    t = time.perf_counter()
    s = net.schedule(requests, common.T0, common.T0 + TimeSpan.from_seconds(hours * 3600.0), options)
    dt = time.perf_counter() - t
    d = digest(s)
    print(f"# seed {seed} {len(s.scheduled_tasks)} looks {len(s.unscheduled_tasks)} unplaced {dt:.2f} s", file=sys.stderr, flush=True)
    print(f"seed {seed}")
    print("\n".join(d), flush=True)
