"""Condition windows, axis crossings and crossing permissions against a brute-force scan of the same
motion restated in numpy (Clohessy-Wiltshire closed form) on a 1 s grid with bisected edges."""
import _thread
import threading
import time as clock

import numpy as np
import pytest

from tarvelo.elements import CartesianState, CartesianVector, Ephemeris
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.propagation import (ClosedFormTrajectory, PropagatedTrajectory, RPOConstraints, RPOWindow,
                                 find_condition_windows, find_r_bar_crossings, find_v_bar_crossings,
                                 requires_r_bar_crossing_permission, requires_v_bar_crossing_permission)
from tarvelo.time import ModifiedJulianDate, TimeSpan

from _relative_motion import EPOCH, MODEL, N, SPAN, Motion, at, bisect, brute_windows, since

STEP = TimeSpan.from_seconds(60)
CHIEF = Ephemeris("chief", CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(7000, 0, 0),
                                          CartesianVector(0, 7.5, 0)))


def brute_crossings(f):
    grid = np.arange(0.0, SPAN + 0.5, 1.0)
    values = [f(t) for t in grid]
    return [bisect(f, a, b) for a, b, u, v in zip(grid, grid[1:], values, values[1:]) if (u > 0) != (v > 0)]


def nmc_hill(x0, y0):
    """A centred natural-motion circumnavigation: crosses both axes twice a period."""
    return [x0, y0, 0.1, N * y0 / 2, -2 * N * x0, 0.0]


KICK = [(4000.0, np.array([0.0004, 0.0002, 0.0]))]
CASES = {
    "coast crossing both axes": (nmc_hill(0.6, 0.4), []),
    "the same with a burn mid-span": (nmc_hill(0.6, 0.4), KICK),
    "co-elliptic drift": ([0.2, 3.0, 0.0, 0.0, -1.5 * N * 0.2, 0.0], []),
}


@pytest.mark.parametrize("name", CASES)
def test_crossings_and_permissions_match_the_brute_force(name):
    hill, burns = CASES[name]
    motion = Motion(hill, burns)
    trajectory = motion.trajectory(burns)
    for component, find, requires in [(0, find_v_bar_crossings, requires_v_bar_crossing_permission),
                                      (1, find_r_bar_crossings, requires_r_bar_crossing_permission)]:
        expected = brute_crossings(lambda t: motion.position(t)[component])
        found = [since(e) for e in find(trajectory, STEP)]
        assert found == pytest.approx(expected, abs=1e-3), (name, component)
        signs = {np.sign(motion.position(t)[component]) for t in np.arange(0.0, SPAN + 0.5, 1.0)}
        assert requires(trajectory, STEP) == (signs != {1.0} and signs != {-1.0}), (name, component)


@pytest.mark.parametrize("name", CASES)
def test_range_gate_windows_match_the_brute_force(name):
    hill, burns = CASES[name]
    motion = Motion(hill, burns)
    trajectory = motion.trajectory(burns)
    ranges = [np.linalg.norm(motion.position(t)) for t in np.arange(0.0, SPAN, 300.0)]
    gates = RPOConstraints()
    gates.minimum_range = np.percentile(ranges, 30)
    gates.maximum_range = np.percentile(ranges, 90)
    expected = brute_windows(lambda t: min(np.linalg.norm(motion.position(t)) - gates.minimum_range,
                                           gates.maximum_range - np.linalg.norm(motion.position(t))))
    found = find_condition_windows(trajectory, CHIEF, gates, STEP)
    assert len(found) == len(expected) > 0
    for window, (start, end) in zip(found, expected):
        assert since(window.start_epoch) == pytest.approx(start, abs=1e-3)
        assert since(window.end_epoch) == pytest.approx(end, abs=1e-3)


def perch_on_v_bar():
    state = CartesianState(EPOCH, ReferenceFrame.RIC, CartesianVector(0, 2, 0), CartesianVector(-N * 2, 0, 0))
    return ClosedFormTrajectory.coast(MODEL, state, at(SPAN))


def test_edge_cases():
    nmc = Motion(nmc_hill(0.6, 0.4), []).trajectory([])
    zero = TimeSpan.from_seconds(0)
    negative = TimeSpan.from_seconds(-60)
    no_vbar = RPOConstraints()
    no_vbar.allow_v_bar_crossing = False
    whole = find_condition_windows(nmc, CHIEF, RPOConstraints(), STEP)
    assert whole == [RPOWindow(EPOCH, at(SPAN))]
    rate = RPOConstraints()
    rate.maximum_range_rate = 0.01
    kicked = ClosedFormTrajectory.polygonal(MODEL, CartesianState(EPOCH, ReferenceFrame.RIC, CartesianVector(1, 0, 0),
                                                                  CartesianVector(0, -2 * N, 0)),
                                            [at(3000)], [CartesianVector(0.05, 0, 0)], at(SPAN))
    gated = RPOConstraints()
    gated.maximum_range = 1.0
    short = find_condition_windows(nmc, CHIEF, gated, STEP)
    shortest = min(short, key=lambda w: w.duration.in_seconds())
    exact = RPOConstraints()
    exact.maximum_range = 1.0
    exact.minimum_duration = shortest.duration
    tight = RPOConstraints()
    tight.maximum_range = 1.0
    tight.minimum_duration = TimeSpan.from_seconds(shortest.duration.in_seconds() + 0.1)
    cases = [
        ("zero step, windows", find_condition_windows(nmc, CHIEF, RPOConstraints(), zero), []),
        ("negative step, windows", find_condition_windows(nmc, CHIEF, RPOConstraints(), negative), []),
        ("zero step, v-bar crossings", find_v_bar_crossings(nmc, zero), []),
        ("zero step, r-bar crossings", find_r_bar_crossings(nmc, zero), []),
        ("zero step, v-bar permission", requires_v_bar_crossing_permission(nmc, zero), True),
        ("zero step, r-bar permission", requires_r_bar_crossing_permission(nmc, zero), True),
        ("forbidden v-bar crossing", find_condition_windows(nmc, CHIEF, no_vbar, STEP), []),
        ("burn at a window edge", find_condition_windows(kicked, CHIEF, rate, STEP)[0], RPOWindow(EPOCH, at(3000))),
        ("minimum duration exactly met", shortest in find_condition_windows(nmc, CHIEF, exact, STEP), True),
        ("minimum duration 0.1 s short", shortest in find_condition_windows(nmc, CHIEF, tight, STEP), False),
        ("perch on the v-bar, crossings", find_v_bar_crossings(perch_on_v_bar(), STEP), []),
        ("perch on the v-bar, permission", requires_v_bar_crossing_permission(perch_on_v_bar(), STEP), True),
        ("perch on the v-bar, r-bar permission", requires_r_bar_crossing_permission(perch_on_v_bar(), STEP), False),
        ("perch on the v-bar, forbidden", find_condition_windows(perch_on_v_bar(), CHIEF, no_vbar, STEP), []),
    ]
    for name, got, expected in cases:
        assert got == expected, name
    assert len(short) >= 2


def test_window_value_class():
    w = RPOWindow(at(300), EPOCH)
    assert w.duration.in_seconds() == -300 and repr(w) == "RPOWindow(duration=-300 s)"
    assert repr(RPOWindow(EPOCH, at(300))) == "RPOWindow(duration=300 s)"
    tai = ModifiedJulianDate(60310, 0, TimeSystem.TAI)
    assert RPOWindow(EPOCH, at(1)) != RPOWindow(tai, at(1))
    assert hash(RPOWindow(EPOCH, at(1))) == hash(RPOWindow(EPOCH, at(1)))
    assert hash(RPOWindow(EPOCH, at(1))) != hash(RPOWindow(tai, at(1)))
    with pytest.raises(TypeError, match="argument 'trajectory': failed to extract enum TrajectoryArg"):
        find_v_bar_crossings(CHIEF.get_state_at_epoch(EPOCH), STEP)
    with pytest.raises(TypeError, match="step"):
        find_v_bar_crossings(perch_on_v_bar(), 60.0)


SIGN_SCANS = [find_v_bar_crossings, find_r_bar_crossings, requires_v_bar_crossing_permission,
              requires_r_bar_crossing_permission]


@pytest.mark.parametrize("scan", SIGN_SCANS, ids=lambda f: f.__name__)
def test_a_sign_scan_step_is_bounded(scan):
    # 1 ns over 9000 s would be 9e12 samples: hours of work for a typo.
    with pytest.raises(ValueError, match="^step 0.000000001 s samples the trajectory more than 4194304 times$"):
        scan(perch_on_v_bar(), TimeSpan(0, 1))
    assert scan(perch_on_v_bar(), TimeSpan.from_seconds(SPAN / 1_000_000)) is not None


def circular_arc(name, phase):
    """A circular orbit in the x-y plane, every 20 s, `phase` rad ahead."""
    radius = 7000.0
    v = radius * N
    times = np.arange(0.0, SPAN + 10.0, 20.0)
    return Ephemeris.from_teme_states(name, [
        CartesianState(at(t), ReferenceFrame.TEME,
                       CartesianVector(radius * np.cos(N * t + phase), radius * np.sin(N * t + phase), 0.0),
                       CartesianVector(-v * np.sin(N * t + phase), v * np.cos(N * t + phase), 0.0))
        for t in times])


def test_a_sign_scan_stops_on_an_interrupt():
    # A perch 2 km ahead on the chief's own orbit keeps its in-track sign, so the permission test walks
    # every one of its four million interpolated samples: seconds of work, stopped within a second.
    perch = PropagatedTrajectory(circular_arc("chief", 0.0), circular_arc("perch", 2.0 / 7000.0), EPOCH, at(SPAN))
    step = TimeSpan.from_seconds(SPAN / 4_000_000)
    fired = []

    def fire():
        fired.append(clock.monotonic())
        _thread.interrupt_main()

    timer = threading.Timer(0.1, fire)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        try:
            requires_r_bar_crossing_permission(perch, step)
        finally:
            stopped = clock.monotonic()
            timer.cancel()
    assert fired and stopped - fired[0] < 1.0
    assert requires_r_bar_crossing_permission(perch, STEP) is False
