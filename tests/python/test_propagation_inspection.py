"""Inspection waypoints, visits and hop tours against restatements: the inside-sphere spans of the
numpy Clohessy-Wiltshire motion on a 1 s grid, the two-burn hops priced from the closed-form blocks,
and the cheapest order found by an itertools pass over every permutation."""
import itertools
import math

import numpy as np
import pytest

from tarvelo.elements import CartesianState, CartesianVector, Ephemeris
from tarvelo.enums import ReferenceFrame
from tarvelo.propagation import (DEFAULT_VISIT_DWELL_SECONDS, MAXIMUM_ORDERED_WAYPOINTS, InspectionWaypoint,
                                 RPOConstraints, VisitPlan, WaypointVisit, covers_naturally, default_hop_duration,
                                 dwell_coast, find_visits, plan_hop_order, tour_delta_v)
from tarvelo.time import TimeSpan

from _relative_motion import EPOCH, MODEL, N, SPAN, Motion, at, brute_windows, phi, since

STEP = TimeSpan.from_seconds(60)
CHIEF = Ephemeris("chief", CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(7000, 0, 0),
                                          CartesianVector(0, 7.5, 0)))
NMC = [0.6, 0.4, 0.1, N * 0.4 / 2, -2 * N * 0.6, 0.0]  # a centred circumnavigation
KICK = [(2500.0, np.array([0.0002, -0.0001, 0.0]))]


def waypoint(x, y, z, tolerance=None, dwell=None):
    w = InspectionWaypoint(CartesianVector(x, y, z))
    w = w if tolerance is None else w.with_tolerance(tolerance)
    return w if dwell is None else w.with_dwell(TimeSpan.from_seconds(dwell))


def brute_visits(motion, w, burns, windows=((0.0, SPAN),)):
    p = np.array([w.viewpoint.x, w.viewpoint.y, w.viewpoint.z])
    inside = brute_windows(lambda t: w.tolerance - np.linalg.norm(motion.position(t) - p))
    visits = []
    for a, b in inside:
        for c, d in windows:
            start, end = max(a, c), min(b, d)
            if start >= end:
                continue
            cuts = [start] + [t for t, _ in burns if start < t < end] + [end]
            visits += [(u, v) for u, v in zip(cuts, cuts[1:]) if v - u >= w.dwell.in_seconds()]
    return sorted(visits)


VISIT_CASES = {
    "sphere swept twice by the coast": (NMC, [], waypoint(0.6, 0.0, 0.0, tolerance=0.15, dwell=120), None),
    "a burn inside the sphere cuts the visit": (NMC, KICK, waypoint(-0.45, 0.25, 0.0, 0.3, 60), None),
    "the dwell keeps only the long passes": (NMC, [], waypoint(0.6, 0.4, 0.1, 0.3, 300), None),
    "a range gate trims the visits": (NMC, [], waypoint(0.6, 0.0, 0.05, 0.3, 60), (0.0, 0.55)),
}


@pytest.mark.parametrize("name", VISIT_CASES)
def test_visits_match_the_brute_force(name):
    hill, burns, w, gate = VISIT_CASES[name]
    motion = Motion(hill, burns)
    trajectory = motion.trajectory(burns)
    constraints, windows = RPOConstraints(), ((0.0, SPAN),)
    if gate:
        constraints.minimum_range = gate[1]
        constraints.minimum_duration = TimeSpan.from_seconds(86400)  # windows only; visits keep their own dwell
        windows = brute_windows(lambda t: np.linalg.norm(motion.position(t)) - gate[1])
    expected = brute_visits(motion, w, burns, windows)
    assert expected, name
    found = find_visits(w, trajectory, CHIEF, constraints, STEP)
    edges = [t for v in found for t in (since(v.start_epoch), since(v.end_epoch))]
    assert edges == pytest.approx([t for visit in expected for t in visit], abs=1e-3)
    assert all(v.waypoint == w and v.dwell.in_seconds() >= w.dwell.in_seconds() for v in found)
    # Natural coverage keeps each waypoint's earliest visit and sorts them by start.
    other = waypoint(-0.6, 0.0, 0.0, 0.15, 60)
    first_other = brute_visits(motion, other, burns, windows)[0]
    covered = covers_naturally([w, other], trajectory, CHIEF, constraints, STEP)
    starts = sorted([expected[0][0], first_other[0]])
    assert [since(v.start_epoch) for v in covered] == pytest.approx(starts, abs=1e-3)
    assert covers_naturally([w, waypoint(5.0, 0.0, 0.0)], trajectory, CHIEF, constraints, STEP) is None
    assert covers_naturally([], trajectory, CHIEF, constraints, STEP) == []


def blocks(t):
    m = phi(t)
    return m[:3, :3], m[:3, 3:], m[3:, :3], m[3:, 3:]


def hop_price(points, start, t):
    """Rest-to-rest two-impulse hops: v0 = Phi_rv^-1 (q - Phi_rr p), vf = Phi_vr p + Phi_vv v0."""
    rr, rv, vr, vv = blocks(t)
    costs, p = [], np.asarray(start, float)
    for q in points:
        v0 = np.linalg.solve(rv, q - rr @ p)
        costs.append(np.linalg.norm(v0) + np.linalg.norm(vr @ p + vv @ v0))
        p = q
    return costs


VIEWPOINTS = [(0.0, 1.5, 0.0), (0.8, -0.5, 0.3), (-1.0, 0.2, -0.4), (0.3, 2.0, 0.5), (-0.2, -1.2, 0.0)]
START = (0.0, -3.0, 0.0)


def test_tour_price_matches_the_closed_form_hops():
    points = [np.array(v) for v in VIEWPOINTS]
    waypoints = [waypoint(*v) for v in VIEWPOINTS]
    leg = default_hop_duration(MODEL)
    for order in ([0, 1, 2, 3, 4], [4, 2, 2, 0], [3]):
        expected = sum(hop_price([points[i] for i in order], START, leg.in_seconds()))
        assert tour_delta_v(waypoints, order, MODEL, CartesianVector(*START), leg) == pytest.approx(expected, rel=1e-10)
    odd = TimeSpan.from_seconds(1234.5)
    expected = sum(hop_price(points, START, odd.in_seconds()))
    assert tour_delta_v(waypoints, range(5), MODEL, CartesianVector(*START), odd) == pytest.approx(expected, rel=1e-10)
    assert tour_delta_v(waypoints, [], MODEL, CartesianVector(*START), leg) == 0.0


def test_hop_order_is_the_cheapest_permutation():
    waypoints = [waypoint(*v) for v in VIEWPOINTS]
    leg = default_hop_duration(MODEL)
    start = CartesianVector(*START)
    priced = {order: tour_delta_v(waypoints, order, MODEL, start, leg)
              for order in itertools.permutations(range(len(waypoints)))}
    cheapest = min(priced, key=lambda order: (priced[order], order))
    plan = plan_hop_order(waypoints, MODEL, start, leg)
    assert tuple(plan.order) == cheapest
    assert plan.total_delta_v == priced[cheapest]
    assert sum(plan.hop_costs) == pytest.approx(plan.total_delta_v, rel=1e-14)
    assert plan.hop_costs == pytest.approx(hop_price([np.array(VIEWPOINTS[i]) for i in cheapest], START,
                                                     leg.in_seconds()), rel=1e-10)
    assert repr(plan_hop_order([], MODEL, start, leg)) == "VisitPlan(order=[], total_delta_v=0)"
    assert plan == plan_hop_order(waypoints, MODEL, start, leg) and isinstance(plan, VisitPlan)


REFUSALS = [
    ("nine waypoints", lambda w, s, leg: plan_hop_order(w + w[:4], MODEL, s, TimeSpan.from_seconds(0)),
     r"^9 waypoints exceed the limit of 8"),
    ("zero leg", lambda w, s, leg: tour_delta_v(w, [7], MODEL, s, TimeSpan.from_seconds(0)),
     r"^the arrival epoch must be strictly after the initial epoch; span is "),
    ("index out of range", lambda w, s, leg: tour_delta_v(w[:2], [5], MODEL, s, leg),
     r"^the visit order of 1 entries holds index 5, which is not below the number of waypoints, 2"),
    ("whole period", lambda w, s, leg: plan_hop_order(w, MODEL, s, TimeSpan.from_seconds(2 * math.pi / N)),
     r"^no burn at these epochs can reach this target: the schedule does not give independent control"),
    ("half period", lambda w, s, leg: tour_delta_v(w, [], MODEL, s, TimeSpan.from_seconds(math.pi / N)),
     r"^no burn at these epochs can reach this target"),
]


@pytest.mark.parametrize("name,call,message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_tour_refusals(name, call, message):
    waypoints = [waypoint(1.0 + k, 0.5, 0.0) for k in range(5)]
    assert len(waypoints + waypoints[:4]) == MAXIMUM_ORDERED_WAYPOINTS + 1
    with pytest.raises(ValueError, match=message):
        call(waypoints, CartesianVector(*START), default_hop_duration(MODEL))


def test_waypoint_and_result_classes():
    w = InspectionWaypoint(CartesianVector(15, 0, 0))
    assert (w.range, w.tolerance, w.dwell.in_seconds()) == (15.0, 1.5, DEFAULT_VISIT_DWELL_SECONDS)
    assert repr(w) == "InspectionWaypoint(range=15, tolerance=1.5, dwell=300 s)"
    for bad in [CartesianVector(0, 0, 0), CartesianVector(math.nan, 1, 0)]:
        with pytest.raises(ValueError, match="^a viewpoint must have a finite, non-zero range from the target$"):
            InspectionWaypoint(bad)
    assert w.with_tolerance(0.0) == w and w.with_tolerance(math.inf) == w and w.with_tolerance(2.0) != w
    assert w.with_dwell(TimeSpan.from_seconds(0)) == w
    assert w.margin(CartesianVector(15, 0, 0)) == 1.5 and w.contains(CartesianVector(16.5, 0, 0))
    with pytest.raises(TypeError):
        hash(w)
    with pytest.raises(TypeError, match="cannot create"):
        WaypointVisit()
    n_geo = 7.2921159e-5
    from tarvelo.propagation import ClohessyWiltshireModel
    quarter = default_hop_duration(ClohessyWiltshireModel(n_geo))
    assert repr(quarter) == f"TimeSpan(days=0, nanoseconds={round(math.pi / 2 / n_geo * 1e9)})"
    # The dwell coast: a v-bar viewpoint stays put; a zero span is refused.
    coast = dwell_coast(MODEL, CartesianVector(0, 3, 0), EPOCH, TimeSpan.from_seconds(900))
    assert coast.get_relative_state(0, at(900)).position.y == pytest.approx(3.0, abs=1e-12)
    with pytest.raises(ValueError, match="^the arrival epoch must be strictly after the initial epoch"):
        dwell_coast(MODEL, CartesianVector(0, 3, 0), EPOCH, TimeSpan.from_seconds(0))
    visit = find_visits(waypoint(0.0, 3.0, 0.0, dwell=60), coast, CHIEF, RPOConstraints(), STEP)
    assert len(visit) == 1 and repr(visit[0]) == "WaypointVisit(dwell=900 s)"
