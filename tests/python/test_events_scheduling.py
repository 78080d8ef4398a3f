"""Sensor scheduling from Python: every committed look lies in a pass found by an independent
sgp4 elevation scan, looks on one sensor leave room for the turn between the real lines of sight, the optimizers
meet the CP-SAT optimum (greedy a third of it), and the classes convert and report as documented."""
import math

import numpy as np
import pytest

import _fixture_data
from tarvelo import bodies, elements, events
from tarvelo.enums import (CreditKind, SensorDowntimeStrategy, SensorOptimizer, SensorSlotSelectionHeuristic,
                           SensorTaskProvenance, SensorTaskType, TimeSystem)
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

from sgp4.api import Satrec  # noqa: E402

# The first eight objects of a Starlink launch group still in its train (catalogue of 2021-05-29,
# tests/data/constellation), their epochs moved to 2017 day 15 inside the fixture Earth-orientation
# tables: their passes over one site fall within minutes of each other, so they contend.
ROWS = (_fixture_data.DATA / "constellation" / "screening_subset.txt").read_text().splitlines()
T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)  # 2017-01-15T00:00:00Z
DAY = 86400.0
SITE = (40.0, -105.3, 1.6)  # deg, deg, km
MASK = 10.0  # deg
# The train's first passes over the site: 8 targets in about 12 minutes, more demand than time.
START, END = 34000.0, 35400.0  # s after T0


def moved(line1, line2):
    line1 = line1[:18] + "17015.00000000" + line1[32:68]
    return _fixture_data.with_checksum(line1), _fixture_data.with_checksum(line2)


LINES = [moved(ROWS[i + 1], ROWS[i + 2]) for i in range(0, 24, 3)]


def at(seconds):
    return T0 + TimeSpan.from_seconds(seconds)


def seconds_from_t0(epoch):
    return (epoch - T0).in_seconds()


def targets():
    return [bodies.Satellite.from_tle(elements.TLE(*lines)) for lines in LINES]


def network(steering=None, sensors=1, cone=math.pi):
    station = bodies.GroundStation(elements.GeodeticPosition(math.radians(SITE[0]), math.radians(SITE[1]), SITE[2]))
    for k in range(sensors):
        sensor = bodies.Sensor().with_id(f"radar-{k}")
        sensor.constraints = bodies.SensorConstraints(maximum_target_angle=cone,
                                                      minimum_earth_angle=math.pi / 2 + math.radians(MASK))
        sensor.steering_constraints = steering
        station.add_sensor(sensor)
    net = bodies.SensorNetwork()
    net.add_ground_station(station)
    return net


def gmst(jd_ut1):
    """IAU-82 sidereal time (Vallado, Fundamentals of Astrodynamics, 4th ed., eq. 3-47), rad."""
    t = (jd_ut1 - 2451545.0) / 36525.0
    seconds = -6.2e-6 * t ** 3 + 0.093104 * t ** 2 + (876600.0 * 3600.0 + 8640184.812866) * t + 67310.54841
    return np.mod(np.radians(seconds / 240.0), 2.0 * math.pi)


def site_earth_fixed(site=SITE):
    a, f = 6378.137, 1.0 / 298.257223563
    lat, lon, h = math.radians(site[0]), math.radians(site[1]), site[2]
    e2 = f * (2.0 - f)
    n = a / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    return np.array([(n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
                     (n * (1.0 - e2) + h) * math.sin(lat)])


class Oracle:
    """One-second sgp4 scan of every target from the site (TEME, the site turned by GMST)."""

    def __init__(self, site=SITE, lines=LINES, span=(START, END)):
        self.grid = np.arange(span[0], span[1] + 1.0)
        g = gmst(2457768.5 + self.grid / DAY)
        x = site_earth_fixed(site)
        self.site = np.stack([np.cos(g) * x[0] - np.sin(g) * x[1], np.sin(g) * x[0] + np.cos(g) * x[1],
                              np.full(g.size, x[2])], axis=1)
        up = self.site / np.linalg.norm(self.site, axis=1)[:, None]
        self.directions, self.passes = [], []
        for line1, line2 in lines:
            _, r, _ = Satrec.twoline2rv(line1, line2).sgp4_array(np.full(self.grid.size, 2457768.5), self.grid / DAY)
            d = r - self.site
            unit = d / np.linalg.norm(d, axis=1)[:, None]
            visible = np.degrees(np.arcsin(np.sum(unit * up, axis=1))) >= MASK
            edges = np.flatnonzero(np.diff(visible.astype(int)))
            rises = [self.grid[i + 1] for i in edges if not visible[i]]
            sets = [self.grid[i] for i in edges if visible[i]]
            if visible[0]:
                rises.insert(0, span[0])
            if visible[-1]:
                sets.append(self.grid[-1])
            self.passes.append(list(zip(rises, sets)))
            self.directions.append(unit)

    def inside_a_pass(self, target, start, end, slack=1.5):
        return any(rise - slack <= start and end <= set_ + slack for rise, set_ in self.passes[target])


def line_of_sight(lines, seconds, site=SITE):
    """The unit direction from the site to the target at `seconds` after T0: sgp4 in TEME, the
    site turned by GMST."""
    g = float(gmst(2457768.5 + seconds / DAY))
    x = site_earth_fixed(site)
    here = np.array([math.cos(g) * x[0] - math.sin(g) * x[1], math.sin(g) * x[0] + math.cos(g) * x[1], x[2]])
    _, r, _ = Satrec.twoline2rv(*lines).sgp4(2457768.5, seconds / DAY)
    d = np.array(r) - here
    return d / np.linalg.norm(d)


def turn_shortfalls(looks, lines_of, site_of, slew, settle):
    """(needed - available) s for each pair of consecutive looks on one sensor: the turn from the
    target of the look before at its end to the target of the look after at its start."""
    by_sensor, out = {}, []
    for look in looks:
        by_sensor.setdefault(look.sensor.id, []).append(look)
    for sensor_id, own in by_sensor.items():
        own.sort(key=lambda l: seconds_from_t0(l.start))
        for before, after in zip(own, own[1:]):
            end, start = seconds_from_t0(before.end), seconds_from_t0(after.start)
            u = line_of_sight(lines_of[before.target.id], end, site_of(sensor_id))
            v = line_of_sight(lines_of[after.target.id], start, site_of(sensor_id))
            needed = math.acos(min(1.0, max(-1.0, float(u @ v)))) / slew + settle
            out.append((needed - (start - end), sensor_id, end))
    return out


@pytest.fixture(scope="module")
def oracle():
    return Oracle()


def dwell_requests(sats, seconds=90.0):
    # Distinct soft weights, so the optimum is unique up to ties and the order matters.
    out = []
    for k, sat in enumerate(sats):
        request = events.SensorTaskRequest(sat, 5, [SensorTaskType.Dwell(TimeSpan.from_seconds(seconds))])
        request.effect_weight = 1.0 + 0.25 * k
        out.append(request)
    return out


def cp_sat_optimum(oracle, weights, duration):
    """The exact optimum on one sensor: one optional interval per (task, pass), no overlap."""
    cp_model = pytest.importorskip("ortools.sat.python.cp_model")
    model = cp_model.CpModel()
    intervals, objective = [], []
    for t, weight in enumerate(weights):
        chosen = []
        for rise, set_ in oracle.passes[t]:
            if set_ - rise < duration:
                continue
            start = model.NewIntVar(int(rise), int(set_ - duration), "")
            present = model.NewBoolVar("")
            intervals.append(model.NewOptionalIntervalVar(start, int(duration), start + int(duration), present, ""))
            chosen.append(present)
        model.Add(sum(chosen) <= 1)
        objective += [int(round(1000 * weight)) * p for p in chosen]
    model.AddNoOverlap(intervals)
    model.Maximize(sum(objective))
    solver = cp_model.CpSolver()
    assert solver.Solve(model) == cp_model.OPTIMAL
    return solver.ObjectiveValue() / 1000.0


def test_looks_lie_in_independent_passes_and_never_overlap(oracle):
    steering = bodies.SensorSteeringConstraints(slew_rate=0.05, settle_time=2.0, setup_time=3.0)
    sats = targets()
    requests = dwell_requests(sats) + [events.SensorTaskRequest(s, 1, [SensorTaskType.Sample]) for s in sats[:2]]
    schedule = network(steering).schedule(requests, at(START), at(END), events.SensorSchedulingOptions())
    ids = [s.id for s in sats]
    looks = schedule.scheduled_tasks
    assert len(looks) >= 4 and schedule.unscheduled_tasks
    assert len(looks) + len(schedule.unscheduled_tasks) == len(requests)
    served = {}
    for look in looks:
        target = ids.index(look.target.id)
        start, end = seconds_from_t0(look.start), seconds_from_t0(look.end)
        assert oracle.inside_a_pass(target, start, end), (look.target.id, start, end)
        served[target] = served.get(target, 0) + 1
    # One Dwell per target, plus one Sample for the first two.
    assert all(count <= (2 if t < 2 else 1) for t, count in served.items())
    # Both hard (priority 1) Samples are placed: their passes have room.
    assert sum(1 for look in looks if look.priority == 1) == 2
    # The gap before each look: the turn from where the look before ends to where the next target
    # is at its start, then settle and setup.
    shortfalls = turn_shortfalls(looks, dict(zip(ids, LINES)), lambda _: SITE, 0.05, 5.0)
    assert len(shortfalls) == len(looks) - 1 and max(s for s, _, _ in shortfalls) <= 0.5


# Real sets that point all over the sky: every fourth Starlink of the train, three Starlinks of
# another plane, Vanguard 1 and two GPS satellites (tests/data/constellation, in catalogue order).
# Before the gap to the look after was checked, every optimizer committed schedules here that
# left a sensor less time than its turn.
MIXED = [moved(ROWS[3 * i + 1], ROWS[3 * i + 2]) for i in list(range(0, 44, 4)) + list(range(44, 50))]
SITES = {"Boulder": (40.0, -105.3, 1.6), "Perth": (-31.9, 115.9, 0.0)}
SLEW, SETTLE = math.radians(2.0), 10.0  # rad/s, s
FLY_START, FLY_END = 30000.0, 37200.0  # s after T0


def optimizer_options():
    """Every optimizer and stage that places looks."""
    O, out = events.SensorSchedulingOptions, {}
    out["greedy"] = O(local_search_pass_cap=0)
    out["minimum slew"] = O(local_search_pass_cap=0,
                            slot_selection_heuristic=SensorSlotSelectionHeuristic.MinimumSlew)
    out["local search"] = O()
    out["effect weighted"] = O(optimizer=SensorOptimizer.EffectWeighted, effect_weighted_chains=2)
    out["constraint programming"] = O(optimizer=SensorOptimizer.ConstraintProgramming)
    out["backfill"] = O(downtime_strategy=SensorDowntimeStrategy.Hybrid, minimum_revisit_gap=TimeSpan.from_seconds(600))
    return out


@pytest.mark.parametrize("sites, per_site", [(["Boulder"], 1), (["Boulder"], 2), (["Boulder", "Perth"], 1)])
def test_every_committed_schedule_is_flyable(sites, per_site):
    """Between two consecutive looks of a sensor lies at least the turn, at 2 deg/s plus 10 s of
    settling, from the target of the look before at its end to the target of the look after at
    its start, both lines of sight from an independent sgp4 evaluation; on every optimizer and
    stage, and on the effects path."""
    from tarvelo.enums import SDAMissionEffect
    steering = bodies.SensorSteeringConstraints(slew_rate=SLEW, settle_time=SETTLE)
    net = bodies.SensorNetwork()
    for name in sites:
        lat, lon, h = SITES[name]
        station = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), h))
        for k in range(per_site):
            sensor = bodies.Sensor().with_id(f"{name}-{k}")
            sensor.constraints = bodies.SensorConstraints(minimum_earth_angle=math.pi / 2 + math.radians(MASK))
            sensor.steering_constraints = steering
            station.add_sensor(sensor)
        net.add_ground_station(station)
    sats = [bodies.Satellite.from_tle(elements.TLE(*lines)) for lines in MIXED]
    lines_of = {s.id: lines for s, lines in zip(sats, MIXED)}
    requests = []
    for k, sat in enumerate(sats):
        dwell = events.SensorTaskRequest(sat, 5, [SensorTaskType.Dwell(TimeSpan.from_seconds(60.0))])
        dwell.effect_weight = 1.0 + 0.25 * k
        revisits = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(600.0))
        requests += [dwell, events.SensorTaskRequest(sat, 1 if k % 2 == 0 else 5, [revisits])]
    effects = [events.SDAEffectRequest(sat, 2 + k % 3, effect) for k, sat in enumerate(sats)
               for effect in (SDAMissionEffect.Identification, SDAMissionEffect.ChangeDetection(TimeSpan.from_seconds(900)))]
    context = net.prepare_scheduling_context(requests, at(FLY_START), at(FLY_END))
    site_of = lambda sensor_id: SITES[sensor_id.split("-")[0]]
    checked, short = 0, []
    for label, options in optimizer_options().items():
        # The exact search spends its whole node budget on the full demand: it gets the first
        # three targets' demand.
        exact = label == "constraint programming"
        runs = {"requests": net.schedule_with_context(context, requests[:6] if exact else requests, options),
                "effects": net.schedule_effects(effects[:6] if exact else effects, at(FLY_START), at(FLY_END),
                                                options)}
        for path, schedule in runs.items():
            shortfalls = turn_shortfalls(schedule.scheduled_tasks, lines_of, site_of, SLEW, SETTLE)
            worst = max(shortfalls)
            if worst[0] > 0.5:
                short.append((label, path, worst))
            checked += len(shortfalls)
    assert not short
    assert checked >= 60


def test_revisits_keep_their_floor_and_cadence():
    """Occurrence k of a cadence starts no earlier than its floor (k cadences after the horizon
    start) nor than the placed occurrence before it plus the cadence: with soft revisits, with
    every occurrence in the hard band, and on the effects path."""
    from tarvelo.enums import SDAMissionEffect
    cadence = 1200.0
    net = network(bodies.SensorSteeringConstraints(slew_rate=SLEW, settle_time=SETTLE))
    # Vanguard 1, two GPS satellites (in view for hours) and two Starlinks of the train.
    sats = [bodies.Satellite.from_tle(elements.TLE(*lines)) for lines in MIXED[-3:] + MIXED[:2]]
    interval = TimeSpan.from_seconds(cadence)
    requests = [events.SensorTaskRequest(s, 5, [SensorTaskType.Sample.with_revisit_interval(interval)]) for s in sats]
    effects = [events.SDAEffectRequest(s, 5, SDAMissionEffect.ChangeDetection(interval)) for s in sats]
    cases = {label: (options, False) for label, options in optimizer_options().items()}
    cases["hard revisits"] = (events.SensorSchedulingOptions(hard_band_cutoff=2 ** 32 - 1), False)
    cases["effects"] = (events.SensorSchedulingOptions(), True)
    for label, (options, effect_path) in cases.items():
        if effect_path:
            schedule = net.schedule_effects(effects, at(FLY_START), at(FLY_END), options)
        else:
            schedule = net.schedule(requests, at(FLY_START), at(FLY_END), options)
        by_target = {}
        for look in schedule.scheduled_tasks:
            if look.occurrence_index is not None:
                by_target.setdefault(look.target.id, []).append((look.occurrence_index, seconds_from_t0(look.start)))
        revisits = 0
        for target, placed in by_target.items():
            placed.sort()
            for k, start in placed:
                assert start >= FLY_START + k * cadence - 1e-6, (label, target, k, start)
            for (_, before), (k, after) in zip(placed, placed[1:]):
                assert after >= before + cadence - 1e-6, (label, target, k, before, after)
            revisits += len(placed) - 1
        assert revisits >= 4, label


def test_optimizers_against_the_exact_optimum(oracle):
    sats = targets()
    requests = dwell_requests(sats, 120.0)
    optimum = cp_sat_optimum(oracle, [r.effect_weight for r in requests], 120.0)
    assert optimum < sum(r.effect_weight for r in requests)  # the instance contends
    run = lambda **kw: network().schedule(requests, at(START), at(END), events.SensorSchedulingOptions(**kw))
    greedy = run(local_search_pass_cap=0)
    assert greedy.total_effect_weight == pytest.approx(sum(l.effect_weight for l in greedy.scheduled_tasks))
    assert optimum / 3.0 - 1e-9 <= greedy.total_effect_weight <= optimum + 1e-9
    # One sensor without steering: the earliest-slot rule loses nothing, so the search is exact.
    exact = run(optimizer=SensorOptimizer.ConstraintProgramming)
    assert exact.total_effect_weight == pytest.approx(optimum)
    annealed = [run(optimizer=SensorOptimizer.EffectWeighted, effect_weighted_chains=c) for c in (0, 1, 1, 4)]
    key = lambda s: [(l.target.id, l.start) for l in s.scheduled_tasks]
    assert key(annealed[0]) == key(annealed[1]) == key(annealed[2])
    assert all(greedy.total_effect_weight <= a.total_effect_weight <= optimum + 1e-9 for a in annealed)
    # Utilisation is the summed busy time over the horizon.
    busy = sum(seconds_from_t0(l.end) - seconds_from_t0(l.start) for l in exact.scheduled_tasks)
    assert exact.get_sensor_utilization("radar-0") == pytest.approx(busy / (END - START))
    assert exact.get_aggregate_utilization_by_provenance(SensorTaskProvenance.Backfill) == 0.0


def test_schedule_with_a_prepared_context_equals_schedule():
    sats = targets()
    requests = dwell_requests(sats[:4]) + [events.SensorTaskRequest(sats[5], 3, [SensorTaskType.Sample])]
    net = network(sensors=2)
    options = events.SensorSchedulingOptions()
    context = net.prepare_scheduling_context(requests, T0, at(DAY / 2))
    assert repr(context) == "SensorSchedulingContext(access_pair_count=10)"
    assert context.start == T0 and context.end == at(DAY / 2)
    direct = net.schedule(requests, T0, at(DAY / 2), options)
    reused = net.schedule_with_context(context, requests, options)
    # The task lists hand back the same objects; a with_ copy shares the lists it keeps and holds
    # new objects for those it replaces.
    assert direct.scheduled_tasks[0] is direct.scheduled_tasks[0]
    kept = direct.with_unscheduled_tasks([])
    assert kept.scheduled_tasks[0] is direct.scheduled_tasks[0] and kept.unscheduled_tasks == []
    replaced = direct.with_scheduled_tasks(direct.scheduled_tasks[:1])
    assert replaced.scheduled_tasks[0] is not direct.scheduled_tasks[0]
    assert replaced.horizon == direct.horizon and replaced.sensor_ids == direct.sensor_ids
    key = lambda s: [(l.sensor.id, l.target.id, l.start, l.end) for l in s.scheduled_tasks] + \
        [(u.task.target.id, u.reason) for u in s.unscheduled_tasks]
    assert key(direct) == key(reused)
    assert direct.sensor_ids == ["radar-0", "radar-1"] and direct.horizon == (T0, at(DAY / 2))
    # A target the context was not prepared for has no access.
    other = net.schedule_with_context(context, [events.SensorTaskRequest(sats[7], 3, [SensorTaskType.Sample])],
                                      options)
    assert [u.reason for u in other.unscheduled_tasks] == ["no feasible access window"]


@pytest.mark.parametrize("end, message", [
    (T0 - TimeSpan(0, 1), "scheduling horizon end epoch must be >= start epoch"),
    (T0 + TimeSpan(367, 0), "scheduling horizon of 367 days exceeds the maximum of 366 days; split a longer "
                            "campaign into successive schedule calls"),
])
def test_horizon_errors(end, message):
    with pytest.raises(ValueError, match="^" + message + "$"):
        bodies.SensorNetwork().schedule([], T0, end, events.SensorSchedulingOptions())


# A Dwell revisited sooner than it lasts would overlap its next occurrence: refused before any work, on either path.
@pytest.mark.parametrize("duration, revisit, with_context", [(30.0, 1.0, False), (30.0, 29.5, False),
                                                             (30.0, 1.0, True)])
def test_a_dwell_revisited_sooner_than_it_lasts_is_refused(duration, revisit, with_context):
    dwell = SensorTaskType.Dwell(TimeSpan.from_seconds(duration), TimeSpan.from_seconds(revisit))
    requests = [events.SensorTaskRequest(targets()[0], 5, [SensorTaskType.Sample]),
                events.SensorTaskRequest(targets()[1], 5, [SensorTaskType.Sample, dwell])]
    net, end, options = network(), at(DAY), events.SensorSchedulingOptions()
    message = (f"^requests\\[1\\]: Dwell revisit_interval {revisit:g} s is shorter than the dwell duration "
               f"{duration:g} s$")
    with pytest.raises(ValueError, match=message):
        if with_context:
            net.schedule_with_context(net.prepare_scheduling_context(requests, T0, end), requests, options)
        else:
            net.schedule(requests, T0, end, options)


def test_options_defaults_and_conversions():
    o = events.SensorSchedulingOptions()
    assert (o.hard_band_cutoff, o.local_search_pass_cap, o.effect_weighted_chains) == (1, 2, 1)
    assert o.slot_selection_heuristic == SensorSlotSelectionHeuristic.EarliestFeasible
    assert o.optimizer == SensorOptimizer.Greedy and o.downtime_strategy is None
    assert o.minimum_revisit_gap.in_seconds() == 3600.0 and o.minimum_revisit_gap is not o.minimum_revisit_gap
    o = events.SensorSchedulingOptions(optimizer=None, minimum_revisit_gap=None, effect_weighted_chains=0,
                                       downtime_strategy=SensorDowntimeStrategy.Hybrid)
    assert o.optimizer == SensorOptimizer.Greedy and o.effect_weighted_chains == 0
    o.downtime_strategy = None
    assert o.downtime_strategy is None
    o.hard_band_cutoff = 4294967295
    assert o.hard_band_cutoff == 4294967295
    for call, error in [
        (lambda: events.SensorSchedulingOptions(hard_band_cutoff=None), TypeError),
        (lambda: events.SensorSchedulingOptions(hard_band_cutoff=-1), OverflowError),
        (lambda: setattr(o, "optimizer", None), TypeError),
        (lambda: setattr(o, "minimum_revisit_gap", None), TypeError),
        (lambda: delattr(o, "optimizer"), AttributeError),
    ]:
        with pytest.raises(error):
            call()


def test_requests_tasks_and_expand():
    sat = targets()[0]
    r = events.SensorTaskRequest(sat, 3, [SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(60)),
                                          SensorTaskType.GridSearch], allowed_sensors=[])
    assert r.allowed_sensors == [] and r.requested_task_type_count == 2 and r.mission_effect is None
    assert r.absorbed_task_type is None and r.satellite is not r.satellite and r.satellite.id == sat.id
    r.effect_weight = 2.5
    assert r.task_effect_weight == 2.5
    tasks = r.expand()
    assert [t.task_type.get_name() for t in tasks] == ["Sample", "GridSearch"]
    assert all(t.effect_weight == 2.5 and t.occurrence_index is None and t.earliest_start is None for t in tasks)
    r.allowed_sensors = None
    assert r.allowed_sensors is None
    r.task_types.append(SensorTaskType.Sample)
    assert len(r.task_types) == 2
    assert events.SensorTask(sat, SensorTaskType.Sample, 0).priority == 0
    for call, error, text in [
        (lambda: events.SensorTaskRequest(sat, 1, "Sample"), TypeError, "Can't extract `str` to `Vec`"),
        (lambda: events.SensorTaskRequest(sat, 2 ** 32, []), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda: setattr(r, "effect_weight", math.inf), ValueError, "effect_weight must be a finite value, got inf"),
        (lambda: setattr(tasks[0], "effect_weight", math.nan), ValueError,
         "effect_weight must be a finite value, got NaN"),
        (lambda: delattr(r, "effect_weight"), AttributeError, "can't delete attribute"),
    ]:
        with pytest.raises(error, match=text.replace("(", r"\(")):
            call()


def test_hand_assembled_schedule_and_effect_report():
    empty = events.SensorSchedule()
    assert math.copysign(1.0, empty.total_effect_weight) == -1.0 and empty.horizon is None
    assert empty.get_aggregate_utilization() == 0.0 and empty.requested_effect_count == 0
    sat = targets()[0]
    task = events.SensorTask(sat, SensorTaskType.Sample, 1)
    with pytest.raises(TypeError, match="platform"):
        events.ScheduledSensorTask(task, bodies.Sensor(), "ground", T0, at(10))
    request = events.SensorTaskRequest(sat, 1, [SensorTaskType.Sample, SensorTaskType.Sample, SensorTaskType.Sample])
    request.effect_weight = 2.0
    effect = events.AchievedEffect(request, True, 0.5, [])
    assert effect.requested_effect_weight == 6.0 and effect.achieved_effect_weight == 3.0
    with pytest.raises(ValueError, match="^credit_kinds must carry one kind per contributing observation: "
                                         "got 1 for 0 observations$"):
        effect.with_credit_kinds([CreditKind.Dedicated])
    schedule = empty.with_achieved_effects([effect])
    assert schedule.requested_effect_count == 1 and schedule.satisfied_effect_count == 1
    assert schedule.achieved_effect_objective == 3.0


def test_effect_requests_validate_lower_and_schedule(oracle):
    from tarvelo.enums import SDAMissionEffect
    sats = targets()
    for args, text in [
        ((sats[0], 1, SDAMissionEffect.Identification, -1.0), "mission_value must be a finite value of at least 0, got -1"),
        ((sats[0], 0, SDAMissionEffect.Identification), "priority must be at least 1 (1 = highest), got 0"),
        ((sats[0], 1, SDAMissionEffect.Custody(0.0, 0.0)),
         "Custody max_position_error must be a finite value greater than 0 km, got 0"),
        ((sats[0], 1, SDAMissionEffect.Characterization(TimeSpan.from_seconds(-30))),
         "Characterization required_arc must be a non-negative duration, got -30 s"),
    ]:
        with pytest.raises(ValueError, match="^" + text.replace("(", r"\(").replace(")", r"\)") + "$"):
            events.SDAEffectRequest(*args)
    characterization = events.SDAEffectRequest(sats[0], 2, SDAMissionEffect.Characterization(TimeSpan.from_seconds(650)))
    lowered = characterization.deconstruct(at(START), at(END))
    assert [t.get_duration().in_seconds() for t in lowered.task_types] == pytest.approx([300.0, 300.0, 50.0])
    assert lowered.mission_effect is not None and lowered.effect_weight == 1.0
    characterization.mission_value = -1.0  # the setter takes it; scheduling refuses it
    with pytest.raises(ValueError, match="^mission_value must be a finite value of at least 0, got -1$"):
        network().schedule_effects([characterization], at(START), at(END), events.SensorSchedulingOptions())
    with pytest.raises(ValueError, match="mission_value must be a finite value, got inf"):
        characterization.mission_value = math.inf
    # Two Identifications on one target share one look; every effect reports.
    effects = [events.SDAEffectRequest(s, 2, SDAMissionEffect.Identification) for s in sats[:4]]
    effects.append(events.SDAEffectRequest(sats[0], 3, SDAMissionEffect.Identification, 0.5))
    schedule = network().schedule_effects(effects, at(START), at(END), events.SensorSchedulingOptions())
    ids = [s.id for s in sats]
    assert len(schedule.scheduled_tasks) == 4
    for look in schedule.scheduled_tasks:
        t = ids.index(look.target.id)
        assert oracle.inside_a_pass(t, seconds_from_t0(look.start), seconds_from_t0(look.end))
    assert schedule.requested_effect_count == 5
    host = schedule.achieved_effects[0]
    assert host.request.task_effect_weight == 1.5 and host.request.priority == 2
    assert [e.request.absorbed_task_type is not None for e in schedule.achieved_effects] == [False] * 4 + [True]
    assert [e.satisfied for e in schedule.achieved_effects[:4]] == [True] * 4
    assert schedule.achieved_effects[0].credit_kinds == [CreditKind.Dedicated]
    assert schedule.achieved_effects[4].credit_kinds == [CreditKind.Contributing] and schedule.satisfied_effect_count == 5
    context = network().prepare_scheduling_context([e.deconstruct(at(START), at(END)) for e in effects],
                                                   at(START), at(END))
    again = network().schedule_effects_with_context(context, effects, events.SensorSchedulingOptions())
    assert [(l.target.id, l.start) for l in again.scheduled_tasks] == \
        [(l.target.id, l.start) for l in schedule.scheduled_tasks]


def test_collateral_credit_matches_a_cone_test(oracle):
    """A sensor that can take one look only (its settle time outlasts the horizon): the other
    targets' Identification effects are credited Collateral exactly when the target is above the
    mask during the look and stays inside the cone around the tasked line of sight."""
    from tarvelo import estimation
    from tarvelo.enums import CovarianceType, ReferenceFrame, SDAMissionEffect
    cone = 0.05
    covariance = estimation.CovarianceMatrix([0.01, 0.01, 0.01, 1e-8, 1e-8, 1e-8],
                                             CovarianceType.Inertial(ReferenceFrame.TEME))
    sats = []
    for sat in targets():  # the growth model needs a covariance on a Cartesian state
        sat.cartesian_state = sat.get_state_at_epoch(at(START), ReferenceFrame.TEME)
        sats.append(sat.with_covariance(covariance))
    net = network(bodies.SensorSteeringConstraints(settle_time=5000.0), cone=cone)
    effects = [events.SDAEffectRequest(s, 1 if i == 2 else 5, SDAMissionEffect.Identification)
               for i, s in enumerate(sats)]
    schedule = net.schedule_effects(effects, at(START), at(END), events.SensorSchedulingOptions())
    [look] = schedule.scheduled_tasks
    ids = [s.id for s in sats]
    tasked = ids.index(look.target.id)
    start, end = seconds_from_t0(look.start), seconds_from_t0(look.end)
    grid = slice(int(math.floor(start - START)), int(math.ceil(end - START)) + 1)
    credited = 0
    for effect in schedule.achieved_effects:
        t = ids.index(effect.request.satellite.id)
        if t == tasked:
            continue
        collateral = CreditKind.Collateral in effect.credit_kinds
        angles = np.arccos(np.clip(np.sum(oracle.directions[tasked][grid] * oracle.directions[t][grid], axis=1), -1, 1))
        visible = any(rise <= start and end <= set_ for rise, set_ in oracle.passes[t])
        near_edge = abs(angles.max() - cone) < 0.005 or any(
            min(abs(rise - start), abs(rise - end), abs(set_ - start), abs(set_ - end)) < 2.0
            for rise, set_ in oracle.passes[t])
        if not near_edge:
            assert collateral == (visible and angles.max() <= cone), (effect.request.satellite.id, angles.max())
        credited += collateral
    assert credited >= 1
