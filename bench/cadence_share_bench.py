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
Then, on a quieter machine (load 1), the local search skips without a trial the two-look moves
that the replay of one of their looks shows must fail (a search that found no slot finds one
only in the hole a lifted look leaves; the first demand put back lands where it was when its
search with its look alone lifted does and the move touches nothing it reads), and reads which
looks a search reads without copying them; digests equal:
    targets   before      after      no revisits
       50      0.04 s     0.03 s       0.007 s
      100      0.14 s     0.08 s       0.010 s
      200      1.09 s     0.40 s       0.019 s
      300      6.77 s     1.43 s       0.029 s
Over 24 h, 100 targets 0.29 s -> 0.24 s; over 12 h, 150 targets 0.72 s -> 0.27 s. The 200 to
300 step still grows about 3.5-fold: more revisits are searched (578 -> 1,071), and a target
whose search fails reads every look after its floor, so each search screens more pairs.
`cadence_dwell_bench.py 24 greedy`, same digests: 10/20/40 targets 0.10/0.51/16.1 s -> 0.09/0.19/1.6 s.
Then (machine at load 2.5-3.5, best of two runs, before and after measured back to back) the
local search lists the two-look moves of a freed look with an earlier one from indexes of where
each placed demand may start and of what each cadence look's search reads, instead of visiting
every earlier look (the pairs screened fall from 1.0 million to 0.4 million at 300 targets);
makes a one-look move only where its replay placed both demands; takes x's slot in a two-look
move from the replay of its second look when the first lies outside what that search read, and
stops the move when the first demand lands back where it was; and remembers the slot of a demand
in the hole between two looks. Digests equal (6 h: 50 dfa70aa25405, 100 12202c0e54c5,
200 768fee3926ec, 300 ae4b50ddccd3; 24 h, 100 targets 3e478ef6f405):
    targets   before      after      no revisits
       50      0.036 s    0.032 s      -
      100      0.092 s    0.076 s      -
      200      0.44 s     0.35 s       0.018 s
      300      1.59 s     1.14 s       0.026 s
Over 24 h, 100 targets 0.26 s -> 0.23 s. The 200 to 300 step still grows about 3.3-fold: each of
the ~1,000 revisits searched in vain at 300 targets tries about 30 two-look moves that no screen
rules out (one of its looks changes a search of the other's replay), each a trial of three slot
searches, and the local search places only 24 of them.
Then the screen that finds a two-look move's first demand landing back where it was also serves
a demand of the target's own cadence whose floor and ceiling the target's slot leaves as they
were (load about 3, best of three, same digests; 500 random instances of
scheduling_random_digest.py identical): the move trials at 300 targets fall from 31,528 to
27,183, but the time stays where it was (50/100/200/300 targets 0.04/0.08/0.34/1.17 s ->
0.03/0.06/0.31/1.18 s). Of those trials 7,841 fail at the first demand's search and 9,832 at the
second's. The second pass costs nearly as much as the first (0.48 s against 0.63 s at 300
targets) and places one target: a failed target's outcome depends on every look its lifted
demands could reach, and the demands outside a cadence may start anywhere in the horizon, so no
cheap test shows that the moves of the first pass left it as it was.
Then (machine at load 4-5, best of six runs, before and after measured back to back) a two-look
move that failed once the revisit took its slot is remembered, while nothing moves, by its two
lifted looks and the revisit's slot and cadence: what follows that slot (the searches of the two
lifted demands) reads only the timelines without the lifted looks, the revisit's look and the
bounds of the lifted demands, all the same for the next revisit of the cadence taking that slot
in that move, unless a lifted demand belongs to the cadence. Of the 27,162 trials at 300 targets
26,652 reach the revisit's slot and 18,051 of them are decided so (1 s revisit of 3 targets over
12 h: 28,921 of 58,087). Digests equal (6 h and 24 h as above; one-site bench with every
optimizer, 2/6/24 h; 500 random instances of scheduling_random_digest.py identical):
    targets   before      after
      200      0.34 s     0.33 s
      300      1.17 s     0.98 s
1 s revisit of 3 targets over 12 h 3.24 s -> 3.02 s. The trials and the searches listing and
screening them remain: the slot search is a walk from its floor that gives up on a gap as soon
as the turn to the look after it cannot be made, so its answer is not monotone in the floor (a
revisit with floor 52:00 finds no slot before a look at 60:00 where one with floor 53:00 finds
53:08 once a look at 55:22 is lifted, random instance 402). A rule that lets a failed revisit
decide the next one of its cadence wherever no lifted look opens it a slot between the two
floors (about twice as fast at 300 targets) therefore changed a schedule, and was dropped.
Then (machine at load 4-7, best of six runs, before and after measured back to back) a revisit
searched right after a sibling of its cadence failed, nothing moved since, tries only the moves
that may fare otherwise, found from the walks themselves rather than from their floors: on
each sensor the two slot walks on the committed timeline (from the floors they keep, and from
those that lifting one or two placed predecessors leaves) start alike, or come to a state both
reach (a window entered at its start, a look passed: the walk goes on alike from there whatever
came before), or one enters no window. Before that state each reads only the looks from the one
before its first start; a move lifting none of them nor the placed successor searches the
revisit as it searched the sibling, and failed. At 300 targets all 976 searches of a revisit
after a failed sibling are so narrowed, to about a tenth of their pairs; the 95 others (single
looks, and the first revisit of each cadence in a pass) now take about half the local search.
Digests equal (6 h: all four sizes; 24 h, 100 targets; one-site bench with every optimizer at
2, 6 and 24 h; instances 0-2999 of scheduling_random_digest.py byte-identical to those before):
    targets   before      after
       50      0.030 s    0.030 s
      100      0.067 s    0.076 s
      200      0.33 s     0.27 s
      300      1.08 s     0.78 s
Over 24 h, 100 targets 0.21 s -> 0.22 s. `cadence_dwell_bench.py 24 greedy`, same digests:
10/20/40 targets 0.073/0.165/1.47 s -> 0.067/0.149/0.89 s (20 to 40 targets 8.9-fold -> 6.0-fold).
The 200 to 300 step still grows about 2.9-fold: a narrowed revisit still lists the moves of the
looks its search frees to find those that lift a marked look (about 0.2 ms each), and a search
with no failed sibling before it is a full one.
Then (machine at load 11-17, best of six runs, five for the one-site day, before and after measured
back to back) the local search decides before any search an occurrence that no move can place:
every move searches it first with at most two looks lifted, so under a floor no lower than the one
its third nearest placed predecessor sets and a ceiling no later than its third nearest placed
successor's; where no access window of a sensor it may use holds its look within those bounds,
nothing is tried. At 300 targets that decides 104 of the 976 revisits searched after a failed
sibling and none of the 95 full searches: the slots of a revisit's nearest placed neighbours lie
within those bounds, so only revisits starting past every window that could hold them are decided,
and most of those were already skipped as repeats of a failed sibling. The local search also
remembers the direction of each sensor-target track at each epoch it asks for (each two ephemeris
reads): the moves walk the same stretches of the timelines again and again, and at 300 targets
252,900 of the 273,000 directions it asks for were worked out before. Digests equal (6 h: all four
sizes; 24 h, 100 targets; one-site bench with every optimizer at 2, 6 and 24 h; instances 0-2999 of
scheduling_random_digest.py byte-identical to those before):
    targets   before      after
       50      0.03 s     0.04 s
      100      0.10 s     0.10 s
      200      0.28 s     0.29 s
      300      0.92 s     0.65 s
Over 24 h, 100 targets 0.28 s -> 0.30 s (within the noise). `cadence_dwell_bench.py 24 greedy`,
same digests: 10/20/40 targets 0.085/0.195/1.00 s -> 0.076/0.173/0.93 s. The 200 to 300 step now
grows about 2.2-fold. An occurrence the sensors cannot hold is still found so by a search wherever
a window could hold it: the 95 full searches and the narrowed ones are exact for the moves they
try, and no bound on what capacity the lifted looks' demands could find elsewhere was found that
holds whatever the slot search (not monotone in its floor) does.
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
