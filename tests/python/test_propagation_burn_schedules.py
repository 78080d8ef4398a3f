"""Burn schedules, templates and the burn-schedule search, the search against a brute-force enumeration."""
import math

import pytest

from tarvelo.bodies import ManeuverLimits, Thruster
from tarvelo.elements import CartesianState, CartesianVector, RelativeWaypointTarget
from tarvelo.enums import ManeuverObjective, ReferenceFrame, TimeSystem
from tarvelo.propagation import (BurnSchedule, BurnScheduleSearch, BurnScheduleSearchError, BurnScheduleTemplate,
                                 ClohessyWiltshireModel, ManeuverPlanAssembler, ManeuverPlanFeasibility,
                                 next_relative_node_epoch, next_relative_tangent_epoch)
from tarvelo.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
N = math.sqrt(MU / 7000.0 ** 3)
HALF = math.pi / N
T0 = ModifiedJulianDate(60310, 0, TimeSystem.UTC)
MODEL = ClohessyWiltshireModel(N)
INF = math.inf


def at(seconds, start=T0):
    return start + TimeSpan(0, round(seconds * 1e9))


def seconds(epoch, start=T0):
    return (epoch - start).in_seconds()


def ric(position, velocity, frame=ReferenceFrame.RIC):
    return CartesianState(T0, frame, CartesianVector(*position), CartesianVector(*velocity))


CHASER = ric((0.3, -3.0, 0.4), (1e-4, 2e-4, -2e-4))


def test_evenly_spaced_schedules():
    s = BurnSchedule.evenly_spaced(T0, at(100.0), 4)
    assert [seconds(e) for e in s.burn_epochs] == [0, 25, 50, 75] and s.arrival_epoch == at(100.0)
    thirds = BurnSchedule.evenly_spaced(T0, at(1.0), 3).burn_epochs
    assert [round((e - T0).in_seconds() * 1e9) for e in thirds] == [0, 333_333_333, 666_666_667]
    with pytest.raises(ValueError, match="^the arrival epoch must be strictly after the initial epoch; span is 0.000000 s$"):
        BurnSchedule.evenly_spaced(T0, T0, 0)
    with pytest.raises(ValueError, match="^the burn schedule is empty"):
        BurnSchedule.evenly_spaced(T0, at(10.0), 0)
    with pytest.raises(ValueError, match="^burn_count 1000000 exceeds the largest schedule of 1000 burns$"):
        BurnSchedule.evenly_spaced(T0, at(10.0), 10 ** 6)
    with pytest.raises(OverflowError):
        BurnSchedule.evenly_spaced(T0, at(10.0), -1)
    given = BurnSchedule([at(20.0), at(10.0)], at(30.0))
    assert given.burn_epochs == [at(20.0), at(10.0)] and given.burn_count == 2
    assert given == BurnSchedule([at(20.0), at(10.0)], at(30.0)) and hash(given) == hash(BurnSchedule([at(20.0), at(10.0)], at(30.0)))
    assert given != BurnSchedule([at(10.0), at(20.0)], at(30.0))
    assert repr(s) == "BurnSchedule(burn_count=4, arrival_epoch='" + at(100.0).to_iso() + "')"


def test_phasing_templates():
    shape = BurnScheduleTemplate.PHASE_RECIRCULARIZE_MATCH
    tangent = seconds(next_relative_tangent_epoch(MODEL, CHASER))
    arrival = tangent + 2.7 * HALF
    schedule = shape.build(MODEL, CHASER, at(arrival))
    got = [seconds(e) for e in schedule.burn_epochs]
    assert got == pytest.approx([tangent, tangent + HALF, arrival], abs=1e-9)
    assert schedule.arrival_epoch == at(arrival) and shape.burn_count == 3 and shape.offset is None
    with pytest.raises(ValueError, match="^burn 1 falls .* s outside the transfer span"):
        shape.build(MODEL, CHASER, at(tangent + 0.5 * HALF))
    ingress = BurnScheduleTemplate.PHASE_RECIRCULARIZE_INGRESS_MATCH
    with pytest.raises(ValueError, match=r"^burn 2 would fall (\d+\.\d{6}) s before .*move the arrival \1 s later"):
        ingress.build(MODEL, CHASER, at(tangent + 1.5 * HALF))
    assert len(ingress.build(MODEL, CHASER, at(tangent + 2.7 * HALF)).burn_epochs) == 4
    with pytest.raises(ValueError, match="tagged RIC, got TEME$"):
        shape.build(MODEL, ric((1, 0, 0), (0, 0, 0), ReferenceFrame.TEME), at(100.0))
    with pytest.raises(ValueError, match="span is -5.000000 s$"):
        shape.build(MODEL, ric((1, 0, 0), (0, 0, 0), ReferenceFrame.TEME), at(-5.0))
    assert repr(shape) == "BurnScheduleTemplate('PhaseRecircularizeMatch')" and shape.kind == "PhaseRecircularizeMatch"
    assert shape != ingress


def test_node_to_node_template():
    node = seconds(next_relative_node_epoch(MODEL, CHASER))
    with pytest.raises(ValueError, match="^no burn at these epochs can reach this target's cross-track position"):
        BurnScheduleTemplate.node_to_node(TimeSpan(0, 0)).build(MODEL, CHASER, at(node + 2 * HALF))
    shape = BurnScheduleTemplate.node_to_node(TimeSpan(0, 300 * 10 ** 9))
    schedule = shape.build(MODEL, CHASER, at(node + 1.4 * HALF))
    assert [seconds(e) for e in schedule.burn_epochs] == pytest.approx([node + 300], abs=1e-9)
    assert seconds(schedule.arrival_epoch) == pytest.approx(node + 2 * HALF, abs=1e-6)
    early = shape.build(MODEL, CHASER, at(0.5 * node))
    assert seconds(early.arrival_epoch) == pytest.approx(node + HALF, abs=1e-6)
    assert repr(shape) == "BurnScheduleTemplate('NodeToNode', offset=300 s)"
    assert shape == BurnScheduleTemplate.node_to_node(TimeSpan(0, 300 * 10 ** 9))
    assert hash(shape) == hash(BurnScheduleTemplate.node_to_node(TimeSpan(0, 300 * 10 ** 9)))
    plan = ManeuverPlanAssembler.from_schedule(MODEL, CHASER, schedule, RelativeWaypointTarget(CartesianVector(0, 0, 0))).solve()
    assert plan.burn_count == 1


def brute_force(target, limits, arrival, counts, thruster=None, mass=None):
    """Every evenly spaced candidate solved with the assembler and judged with the feasibility verdict."""
    accepted, rejected = [], []
    for k in counts:
        try:
            schedule = BurnSchedule.evenly_spaced(T0, arrival, k)
            plan = ManeuverPlanAssembler.from_schedule(MODEL, CHASER, schedule, target).solve()
        except ValueError as error:
            rejected.append((k, "Unreachable", str(error)))
            continue
        verdict = ManeuverPlanFeasibility.evaluate(plan, limits, thruster, mass)
        if verdict.is_feasible:
            accepted.append((k, plan))
        else:
            rejected.append((k, "Infeasible", str(verdict)))
    return accepted, rejected


def summary(rejections):
    return [(r.burn_count, r.reason.kind, str(r.reason)) for r in rejections]


TARGET = RelativeWaypointTarget(CartesianVector(0.0, -0.5, 0.0))
VELOCITY_TARGET = TARGET.with_velocity(CartesianVector(0.0, 0.0, 0.0))


@pytest.mark.parametrize("target,limits,budget", [
    (TARGET, ManeuverLimits(INF, INF, 0.0), (1, 4)),
    (TARGET, ManeuverLimits(1.2e-3, INF, 0.0), (1, 4)),
    (VELOCITY_TARGET, ManeuverLimits(2e-3, INF, 0.0), (1, 5)),
    (VELOCITY_TARGET, ManeuverLimits(INF, INF, 900.0), (0, 4)),
])
@pytest.mark.parametrize("objective", [ManeuverObjective.MINIMUM_BURN_COUNT, ManeuverObjective.MINIMUM_DELTA_V])
def test_search_equals_a_brute_force_enumeration(target, limits, budget, objective):
    arrival = at(0.8 * HALF)
    search = BurnScheduleSearch(MODEL, CHASER, target, objective, arrival).with_limits(limits).with_burn_count_range(*budget)
    accepted, rejected = brute_force(target, limits, arrival, range(budget[0], budget[1] + 1))
    if objective == ManeuverObjective.MINIMUM_BURN_COUNT and accepted:
        count, winner = accepted[0]
        expected_rejections = [r for r in rejected if r[0] < count]
    else:
        best = min(accepted, key=lambda a: (a[1].total_delta_v, a[0])) if accepted else None
        count, winner = best if best else (None, None)
        expected_rejections = rejected
    if winner is None:
        with pytest.raises(BurnScheduleSearchError) as raised:
            search.solve()
        assert summary(raised.value.rejections) == expected_rejections
        assert str(raised.value) == "no feasible schedule: " + "; ".join(str(r) for r in raised.value.rejections)
        return
    result = search.solve()
    assert result.plan.burn_count == count
    assert [v.as_tuple() for v in result.plan.delta_vs] == [v.as_tuple() for v in winner.delta_vs]
    assert result.plan.feasibility.is_feasible and result.objective == objective
    assert result.arrival_epoch == arrival and result.latest_infeasible_arrival is None
    assert summary(result.rejections) == expected_rejections
    assert result == search.solve()


def test_search_failures_list_every_rejection_in_order():
    empty = BurnScheduleSearch(MODEL, CHASER, TARGET, ManeuverObjective.MINIMUM_DELTA_V, at(HALF)).with_burn_count_range(3, 2)
    with pytest.raises(BurnScheduleSearchError, match="^no feasible schedule: no candidate was even attempted$") as raised:
        empty.solve()
    assert raised.value.rejections == [] and isinstance(raised.value, RuntimeError)
    impossible = BurnScheduleSearch(MODEL, CHASER, VELOCITY_TARGET, ManeuverObjective.MINIMUM_BURN_COUNT, at(0.8 * HALF))
    impossible = impossible.with_limits(ManeuverLimits(1e-6, INF, 0.0)).with_burn_count_range(0, 2)
    with pytest.raises(BurnScheduleSearchError) as raised:
        impossible.solve()
    first, second, third = raised.value.rejections
    assert str(first) == "0 burns: the burn schedule is empty; at least one burn epoch is required"
    assert str(second).startswith("1 burn: 6 constraints against 3 unknowns is overdetermined")
    assert third.reason.kind == "Infeasible" and str(third.reason).startswith("infeasible: burn 0 commands")
    assert third.reason.error is None and third.reason.feasibility.violations[0].kind == "DeltaVPerBurn"
    assert repr(second) == "BurnScheduleRejection(burn_count=1, reason='" + str(second.reason) + "')"
    assert raised.value.rejections == summary_equal(impossible)
    with pytest.raises(ValueError, match="^maximum 5000 exceeds the largest schedule of 1000 burns$"):
        impossible.with_burn_count_range(1, 5000)
    with pytest.raises(OverflowError):
        impossible.with_burn_count_range(-1, 3)


def summary_equal(search):
    with pytest.raises(BurnScheduleSearchError) as raised:
        search.solve()
    return raised.value.rejections


def dv_limited_search(limit, earliest, latest, target=TARGET):
    search = BurnScheduleSearch(MODEL, CHASER, target, ManeuverObjective.MINIMUM_TIME, at(latest))
    return search.with_limits(ManeuverLimits(limit, INF, 0.0)).with_earliest_arrival(at(earliest)).with_burn_count_range(1, 3)


def test_minimum_time_bisects_to_the_earliest_feasible_arrival():
    search = dv_limited_search(1.5e-3, 200.0, 0.9 * HALF)
    result = search.solve()
    assert result.objective == ManeuverObjective.MINIMUM_TIME and result.plan.feasibility.is_feasible
    lo = result.latest_infeasible_arrival
    assert 0 < seconds(result.arrival_epoch) - seconds(lo) <= 1.0
    accepted, _ = brute_force(TARGET, ManeuverLimits(1.5e-3, INF, 0.0), lo, range(1, 4))
    assert accepted == []
    assert [r.arrival_epoch for r in result.rejections] == [lo] * len(result.rejections)
    # A feasible earliest arrival is the answer; an inverted window searches the latest only.
    easy = dv_limited_search(1.0, 600.0, 0.9 * HALF).solve()
    assert easy.arrival_epoch == at(600.0) and easy.rejections == [] and easy.latest_infeasible_arrival is None
    inverted = dv_limited_search(1.0, HALF, 0.5 * HALF).solve()
    assert inverted.arrival_epoch == at(0.5 * HALF)
    whole = dv_limited_search(1.5e-3, 200.0, 0.9 * HALF).with_arrival_tolerance(1e9).solve()
    assert whole.arrival_epoch == at(0.9 * HALF) and whole.latest_infeasible_arrival == at(200.0)


def test_failed_minimum_time_reports_the_declared_budget_at_the_latest_arrival():
    search = dv_limited_search(1e-7, 200.0, 0.9 * HALF, VELOCITY_TARGET).with_burn_count_range(1, 4)
    with pytest.raises(BurnScheduleSearchError) as raised:
        search.solve()
    assert [r.burn_count for r in raised.value.rejections] == [1, 2, 3, 4]
    assert {r.arrival_epoch for r in raised.value.rejections} == {at(0.9 * HALF)}


def test_search_value_and_properties():
    search = BurnScheduleSearch(MODEL, CHASER, TARGET, ManeuverObjective.MINIMUM_DELTA_V, at(HALF))
    assert search.burn_count_range == (1, 4) and search.arrival_window == (T0, at(HALF))
    assert search.limits.max_delta_v_per_burn == INF and search.model == MODEL
    assert repr(search) == "BurnScheduleSearch(objective='minimum Δv', burn_count_range=(1, 4))"
    success = BurnScheduleSearch(MODEL, CHASER, TARGET, ManeuverObjective.MAXIMUM_SUCCESS, at(0.8 * HALF)).solve()
    delta_v = BurnScheduleSearch(MODEL, CHASER, TARGET, ManeuverObjective.MINIMUM_DELTA_V, at(0.8 * HALF)).solve()
    assert success.plan == delta_v.plan and success.objective == ManeuverObjective.MAXIMUM_SUCCESS
    assert repr(delta_v) == f"BurnScheduleSearchResult(objective='minimum Δv', burn_count={delta_v.plan.burn_count}, rejections=0)"
    finite = BurnScheduleSearch(MODEL, CHASER, TARGET, ManeuverObjective.MINIMUM_DELTA_V, at(0.8 * HALF))
    finite = finite.with_propulsion(Thruster("main", 1.0, 220.0), 500.0).with_limits(ManeuverLimits(INF, 60.0, 0.0))
    with pytest.raises(BurnScheduleSearchError, match="runs .* s over the 60.0 s duration limit"):
        finite.with_burn_count_range(1, 1).solve()
