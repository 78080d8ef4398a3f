"""Plan assembly checked by applying its impulses with the closed form in numpy, and plans, floors and targets."""
import math

import numpy as np
import pytest

import _fixture_data
from tarvelo.elements import CartesianState, CartesianVector, RelativeVelocityConstraint, RelativeWaypointTarget
from tarvelo.enums import ReferenceFrame, TargetDirection, TimeSystem
from tarvelo.propagation import (AchievableErrorFloor, BurnSchedule, ClohessyWiltshireModel, ManeuverPlan,
                                 ManeuverPlanAssembler)
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
MU = 398600.4418
N = math.sqrt(MU / 7000.0 ** 3)
PERIOD = 2 * math.pi / N
T0 = ModifiedJulianDate(60310, 0, TimeSystem.UTC)
MODEL = ClohessyWiltshireModel(N)


def at(seconds, start=T0):
    return start + TimeSpan(0, round(seconds * 1e9))


def phi(t):
    s, c, nt = math.sin(N * t), math.cos(N * t), N * t
    return np.array([
        [4 - 3 * c, 0, 0, s / N, 2 * (1 - c) / N, 0],
        [6 * (s - nt), 1, 0, -2 * (1 - c) / N, (4 * s - 3 * nt) / N, 0],
        [0, 0, c, 0, 0, s / N],
        [3 * N * s, 0, 0, c, 2 * s, 0],
        [-6 * N * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -N * s, 0, 0, c],
    ])


POSITION, VELOCITY = (0.8, -4.0, 0.35), (2e-4, 1e-4, -1.5e-4)
START = CartesianState(T0, ReferenceFrame.RIC, CartesianVector(*POSITION), CartesianVector(*VELOCITY))


def hill(position, velocity):
    x, y, z = position
    return np.array([x, y, z, velocity[0] + N * y, velocity[1] - N * x, velocity[2]])


def fly(burn_seconds, delta_vs, arrival_seconds):
    """Arrival state (position, static velocity) of the impulses applied with the closed form."""
    x = phi(arrival_seconds) @ hill(POSITION, VELOCITY)
    for t, dv in zip(burn_seconds, delta_vs):
        x = x + phi(arrival_seconds - t)[:, 3:] @ np.array(dv.as_tuple())
    return x[:3], np.array([x[3] - N * x[1], x[4] + N * x[0], x[5]])


def test_two_burn_rendezvous_reaches_the_waypoint_exactly_in_the_linear_model():
    arrival = 0.6 * PERIOD
    target = RelativeWaypointTarget(CartesianVector(0.0, -0.5, 0.0)).with_velocity(CartesianVector(0.0, 0.0, 0.0))
    assembler = ManeuverPlanAssembler(MODEL, START, [T0, at(0.2 * PERIOD)], target, at(arrival))
    plan = assembler.solve()
    assert plan.is_determined and plan.burn_count == 2 and plan.dynamics_model == "Clohessy-Wiltshire"
    assert plan.feasibility is None and plan.correction is None
    position, velocity = fly([0.0, 0.2 * PERIOD], plan.delta_vs, arrival)
    np.testing.assert_allclose(position, (0.0, -0.5, 0.0), atol=1e-6)
    np.testing.assert_allclose(velocity, (0.0, 0.0, 0.0), atol=1e-9)
    assert target.accepts(CartesianState(at(arrival), ReferenceFrame.RIC, CartesianVector(*position),
                                         CartesianVector(*velocity)))
    assert repr(assembler) == "ManeuverPlanAssembler(burn_count=2, constraint_count=6)"


def test_three_burns_to_a_position_equal_the_minimum_norm_least_squares_solution():
    burns, arrival = [0.0, 0.15 * PERIOD, 0.3 * PERIOD], 0.45 * PERIOD
    target = RelativeWaypointTarget(CartesianVector(0.2, 1.0, -0.1))
    plan = ManeuverPlanAssembler(MODEL, START, [at(t) for t in burns], target, at(arrival)).solve()
    assert not plan.is_determined
    drift = (phi(arrival) @ hill(POSITION, VELOCITY))[:3]
    system = np.hstack([phi(arrival - t)[:3, 3:] for t in burns])
    expected, *_ = np.linalg.lstsq(system, np.array([0.2, 1.0, -0.1]) - drift, rcond=None)
    got = np.concatenate([dv.as_tuple() for dv in plan.delta_vs])
    np.testing.assert_allclose(got, expected, rtol=1e-9, atol=1e-9 * np.abs(expected).max())


def test_two_burns_at_one_epoch_split_the_single_burn_equally():
    target = RelativeWaypointTarget(CartesianVector(0.0, 1.0, 0.0))
    one = ManeuverPlanAssembler(MODEL, START, [T0], target, at(0.3 * PERIOD)).solve()
    two = ManeuverPlanAssembler(MODEL, START, [T0, T0], target, at(0.3 * PERIOD)).solve()
    assert one.is_determined
    for half in two.delta_vs:
        np.testing.assert_allclose(2 * np.array(half.as_tuple()), one.delta_vs[0].as_tuple(), rtol=1e-9)


def velocity_target():
    return RelativeWaypointTarget(CartesianVector(0, 0, 0)).with_velocity(CartesianVector(0, 0, 0))


@pytest.mark.parametrize("burns,arrival,state,target,message", [
    ([T0], T0, START, velocity_target(), "^the arrival epoch must be strictly after the initial epoch; span is 0.000000 s$"),
    ([T0], at(-5.0), START, velocity_target(), "span is -5.000000 s$"),
    ([], at(100.0), START, velocity_target(), "^the burn schedule is empty"),
    ([T0], at(100.0), CartesianState(T0, ReferenceFrame.TEME, CartesianVector(1, 0, 0), None), velocity_target(),
     "^6 constraints against 3 unknowns is overdetermined; add a burn or drop the velocity constraint$"),
    ([T0], at(100.0), CartesianState(T0, ReferenceFrame.TEME, CartesianVector(1, 0, 0), None),
     RelativeWaypointTarget(CartesianVector(0, 0, 0)), "tagged RIC, got TEME$"),
    ([T0], at(100.0), CartesianState(T0, ReferenceFrame.RIC, CartesianVector(1, 0, 0), None),
     RelativeWaypointTarget(CartesianVector(0, 0, 0)), "requires a state carrying a velocity"),
    ([T0, at(10.0), at(-1.0)], at(100.0), START, RelativeWaypointTarget(CartesianVector(0, 0, 0)),
     r"^burn 2 falls 1.000000 s outside the transfer span \[initial, arrival\]$"),
    ([at(101.5)], at(100.0), START, RelativeWaypointTarget(CartesianVector(0, 0, 0)), "^burn 0 falls 1.500000 s"),
])
def test_checks_run_in_order(burns, arrival, state, target, message):
    with pytest.raises(ValueError, match=message):
        ManeuverPlanAssembler(MODEL, state, burns, target, arrival).solve()


@pytest.mark.parametrize("burn,arrival,directions", [
    (PERIOD / 2, PERIOD, "cross-track position: a Δv applied at any epoch in this schedule produces no change in it"),
    (0.0, PERIOD, "radial position and cross-track position:"),
    (PERIOD, PERIOD, "radial position, in-track position and cross-track position:"),
])
def test_schedules_without_authority_name_the_unreachable_directions(burn, arrival, directions):
    target = RelativeWaypointTarget(CartesianVector(0.0, 1.0, 0.1))
    with pytest.raises(ValueError, match="^no burn at these epochs can reach this target's " + directions):
        ManeuverPlanAssembler(MODEL, START, [at(burn)], target, at(arrival)).solve()


def test_a_node_to_node_schedule_is_unreachable_rather_than_enormous():
    # From a relative node to the next one: sin(n dt) = 0, so a burn there cannot steer cross-track.
    state = CartesianState(T0, ReferenceFrame.RIC, CartesianVector(0.5, 1.0, 0.0), CartesianVector(0, 0, 1e-4))
    target = RelativeWaypointTarget(CartesianVector(0.0, 0.0, 0.2))
    with pytest.raises(ValueError, match="^no burn at these epochs can reach this target's cross-track position"):
        ManeuverPlanAssembler(MODEL, state, [T0], target, at(PERIOD / 2)).solve()


def frobenius_blocks(theta):
    s, c = math.sin(theta), math.cos(theta)
    rv = np.array([[s, 2 * (1 - c), 0], [-2 * (1 - c), 4 * s - 3 * theta, 0], [0, 0, s]]) / N
    vv = np.array([[c, 2 * s, 0], [-2 * s, 4 * c - 3, 0], [0, 0, c]])
    return np.linalg.norm(rv), np.linalg.norm(vv)


def test_error_floor_against_its_closed_form():
    burns = [0.0, 700.0, 2000.0]
    dvs = [CartesianVector(1e-3, -2e-3, 5e-4), CartesianVector(0, 3e-3, 0), CartesianVector(-1e-3, 0, 1e-3)]
    plan = ManeuverPlan([at(t) for t in burns], dvs, "Clohessy-Wiltshire", False)
    arrival = 2000.0
    floor = AchievableErrorFloor.estimate(plan, MODEL, at(arrival), -0.02)
    position = sum(0.02 * dv.magnitude * frobenius_blocks(N * (arrival - t))[0] for t, dv in zip(burns, dvs))
    velocity = sum(0.02 * dv.magnitude * frobenius_blocks(N * (arrival - t))[1] for t, dv in zip(burns, dvs))
    assert floor.position == pytest.approx(position, rel=1e-12)
    assert floor.velocity == pytest.approx(velocity + N * position, rel=1e-12)
    assert floor.execution_fraction == 0.02
    assert floor == AchievableErrorFloor.estimate(plan, MODEL, at(arrival), 0.02)
    # The burn at arrival adds only f |dv| sqrt(3) to the velocity floor.
    last = ManeuverPlan([at(arrival)], [dvs[2]], "x", True)
    at_arrival = AchievableErrorFloor.estimate(last, MODEL, at(arrival), 0.01)
    assert at_arrival.position == 0.0 and at_arrival.velocity == pytest.approx(0.01 * dvs[2].magnitude * math.sqrt(3))
    target = RelativeWaypointTarget(CartesianVector(0, 0, 0)).with_position_tolerance(CartesianVector(1, 1e-9, 1))
    assert floor.find_unachievable_axis(target) == TargetDirection.IN_TRACK
    assert floor.find_unachievable_axis(target.with_position_tolerance(CartesianVector(1, 1, 1))) is None
    tight_velocity = target.with_position_tolerance(CartesianVector(1, 1, 1)).with_velocity(CartesianVector(0, 0, 0))
    assert floor.find_unachievable_axis(tight_velocity) == TargetDirection.RADIAL_RATE
    nan_floor = AchievableErrorFloor.estimate(plan, MODEL, at(arrival), math.nan)
    assert nan_floor.find_unachievable_axis(target) == TargetDirection.RADIAL


def test_plan_values():
    empty = ManeuverPlan([], [], "Clohessy-Wiltshire", True)
    assert empty.burn_count == 0 and math.copysign(1, empty.total_delta_v) == -1
    assert repr(empty) == "ManeuverPlan(burn_count=0, total_delta_v=-0, dynamics_model='Clohessy-Wiltshire')"
    with pytest.raises(ValueError, match="^burn_epochs and delta_vs must be index-aligned: 2 epochs against 1 impulses$"):
        ManeuverPlan([T0, T0], [CartesianVector(0, 0, 0)], "x", True)
    utc = ManeuverPlan([T0], [CartesianVector(1, 0, 0)], "x", True)
    tai = ManeuverPlan([ModifiedJulianDate(60310, 0, TimeSystem.TAI)], [CartesianVector(1, 0, 0)], "x", True)
    assert utc != tai
    assert utc == ManeuverPlan([T0], [CartesianVector(1, 0, 0)], "x", True)
    with pytest.raises(TypeError, match="delta_vs"):
        ManeuverPlan([T0], [(1, 0, 0)], "x", True)


def test_waypoint_targets():
    target = RelativeWaypointTarget(CartesianVector(1.0, 2.0, 3.0))
    assert target.constraint_count == 3 and target.velocity is None
    assert target.position_tolerance.as_tuple() == (0.05, 0.05, 0.05)
    state = lambda p, v=None: CartesianState(T0, ReferenceFrame.RIC, CartesianVector(*p),
                                             None if v is None else CartesianVector(*v))
    assert target.accepts(state((1.03, 2.0, 3.0), (9, 9, 9))) and not target.accepts(state((1.06, 2.0, 3.0)))
    wide = target.with_position_tolerance(CartesianVector(0.1, 0.2, 0.3))
    assert not wide.accepts(state((1.06, 2.12, 3.18))) and wide.accepts(state((1.05, 2.1, 3.15)))
    assert target.with_position_tolerance(CartesianVector(-0.05, 0.05, 0.05)).accepts(state((1.03, 2.0, 3.0)))
    assert not target.with_position_tolerance(CartesianVector(0.0, 0.05, 0.05)).accepts(state((1.0, 2.0, 3.0)))
    moving = target.with_velocity(CartesianVector(0.0, 0.001, 0.0))
    assert moving.constraint_count == 6 and moving.velocity.tolerance.as_tuple() == (5e-05, 5e-05, 5e-05)
    assert not moving.accepts(state((1.0, 2.0, 3.0)))
    assert moving.accepts(state((1.0, 2.0, 3.0), (0.0, 0.00102, 0.0)))
    assert target == RelativeWaypointTarget(CartesianVector(1.0, 2.0, 3.0))
    assert hash(target) == hash(RelativeWaypointTarget(CartesianVector(1.0, 2.0, 3.0)))
    assert target != moving and target != RelativeVelocityConstraint(CartesianVector(0, 0, 0))
    with pytest.raises(TypeError):
        _ = target < moving
    with pytest.raises(TypeError):
        target.with_velocity_constraint(None)
    assert repr(moving) == "RelativeWaypointTarget(center=(1, 2, 3), constraint_count=6)"
    constraint = RelativeVelocityConstraint(CartesianVector(0.5, 0, -0.25)).with_tolerance(CartesianVector(1, 1, 1))
    assert repr(constraint) == "RelativeVelocityConstraint(center=(0.5, 0, -0.25), tolerance=(1, 1, 1))"
    assert target.with_velocity_constraint(constraint).velocity == constraint


def test_spans_across_time_systems_without_tables_are_refused_with_the_conversion_text():
    far = ModifiedJulianDate(120000, 0, TimeSystem.UT1)  # past the end of every Earth-orientation table
    with pytest.raises(ValueError) as raised:
        ManeuverPlanAssembler(MODEL, START, [T0], RelativeWaypointTarget(CartesianVector(0, 0, 0)), far).solve()
    assert "span is" not in str(raised.value) and str(raised.value)
    with pytest.raises(ValueError, match="^" + str(raised.value).split(":")[0]):
        BurnSchedule.evenly_spaced(T0, far, 2)
