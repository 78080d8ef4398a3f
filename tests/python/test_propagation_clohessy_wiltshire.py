"""Clohessy-Wiltshire model against its closed form restated in numpy and the Hill equations integrated by scipy."""
import math

import numpy as np
import pytest
from scipy.integrate import solve_ivp

from tarvelo.elements import CartesianState, CartesianVector
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.propagation import (ClohessyWiltshireModel, hill_velocity_from_ric, next_relative_node_epoch,
                                 next_relative_tangent_epoch, ric_velocity_from_hill)
from tarvelo.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
N = math.sqrt(MU / 7000.0 ** 3)
EPOCH = ModifiedJulianDate(60310, 0, TimeSystem.UTC)
PERIOD = 2 * math.pi / N


def closed_form(n, t):
    """Clohessy & Wiltshire (1960), the transition on (position, rotating-frame velocity)."""
    s, c, nt = math.sin(n * t), math.cos(n * t), n * t
    return np.array([
        [4 - 3 * c, 0, 0, s / n, 2 * (1 - c) / n, 0],
        [6 * (s - nt), 1, 0, -2 * (1 - c) / n, (4 * s - 3 * nt) / n, 0],
        [0, 0, c, 0, 0, s / n],
        [3 * n * s, 0, 0, c, 2 * s, 0],
        [-6 * n * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -n * s, 0, 0, c],
    ])


def hill_equations(_, x):
    return [x[3], x[4], x[5], 3 * N * N * x[0] + 2 * N * x[4], -2 * N * x[3], -N * N * x[2]]


ELAPSED = [0.0, 0.1 * PERIOD, PERIOD / 4, PERIOD / 2, PERIOD, 3.3 * PERIOD, -0.37 * PERIOD]


@pytest.mark.parametrize("t", ELAPSED)
def test_transition_matrix_equals_the_closed_form_and_the_integrated_hill_equations(t):
    model = ClohessyWiltshireModel(N)
    phi = np.array(model.get_state_transition_matrix(t))
    expected = closed_form(N, t)
    np.testing.assert_allclose(phi, expected, rtol=1e-12, atol=1e-12 * np.abs(expected).max())
    x0 = np.array([0.4, -1.3, 0.25, 2e-4, -3e-4, 1e-4])
    truth = x0 if t == 0 else solve_ivp(hill_equations, (0.0, t), x0, method="DOP853", rtol=1e-12,
                                        atol=1e-15).y[:, -1]
    np.testing.assert_allclose(phi @ x0, truth, rtol=1e-8, atol=1e-8 * np.abs(truth).max())
    inverse = np.array(model.get_state_transition_matrix(-t))
    np.testing.assert_allclose(inverse @ phi, np.eye(6), atol=1e-9)


@pytest.mark.parametrize("t", ELAPSED)
def test_cross_track_term_and_in_plane_determinant(t):
    model = ClohessyWiltshireModel(N)
    block = closed_form(N, t)[0:2, 3:5]
    assert model.get_cross_track_term(t) == pytest.approx(math.sin(N * t) / N, abs=1e-9)
    assert model.get_in_plane_determinant(t) == pytest.approx(np.linalg.det(block), rel=1e-9, abs=1e-3)
    assert model.get_in_plane_determinant(PERIOD / 2) == pytest.approx(16 / N ** 2, rel=1e-12)
    assert tuple(model.get_frame_angular_velocity(t)) == (0.0, 0.0, N)


def test_velocity_conventions_are_inverse_for_any_rate():
    p, v = CartesianVector(1.5, -2.0, 0.3), CartesianVector(1e-3, 2e-3, -4e-4)
    for w in (CartesianVector(0, 0, N), CartesianVector(0.3, -0.2, 0.7)):
        back = ric_velocity_from_hill(p, hill_velocity_from_ric(p, v, w), w)
        assert back.as_tuple() == pytest.approx(v.as_tuple(), rel=1e-15, abs=1e-15)
    rot = hill_velocity_from_ric(ric_position=p, ric_velocity=v, frame_angular_velocity=CartesianVector(0, 0, N))
    assert rot.as_tuple() == pytest.approx((v.x + N * p.y, v.y - N * p.x, v.z), rel=1e-15)


def test_constructors_refuse_and_accept():
    for bad in (0.0, -0.001, math.nan, math.inf):
        with pytest.raises(ValueError, match="must be finite and strictly positive"):
            ClohessyWiltshireModel(bad)
    assert ClohessyWiltshireModel(5e-324).mean_motion == 5e-324
    with pytest.raises(ValueError, match="^mean motion NaN rad/s must be finite and strictly positive$"):
        ClohessyWiltshireModel.from_semi_major_axis(-7000.0, MU)
    assert ClohessyWiltshireModel.from_semi_major_axis(7000.0, MU) == ClohessyWiltshireModel(N)
    # Vis-viva: a = 1 / (2 / r - v^2 / mu) for an eccentric chief.
    r, v = 7000.0, 7.9
    state = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(r, 0, 0), CartesianVector(0, v, 0))
    a = 1 / (2 / r - v * v / MU)
    assert ClohessyWiltshireModel.from_chief_state(state, MU).mean_motion == pytest.approx(math.sqrt(MU / a ** 3),
                                                                                         rel=1e-14)
    escape = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(r, 0, 0), CartesianVector(0, 12.0, 0))
    with pytest.raises(ValueError, match="^mean motion -"):
        ClohessyWiltshireModel.from_chief_state(escape, MU)
    no_velocity = CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(r, 0, 0), None)
    with pytest.raises(ValueError, match="requires a state carrying a velocity"):
        ClohessyWiltshireModel.from_chief_state(no_velocity, MU)


def test_model_value_semantics():
    a, b = ClohessyWiltshireModel(0.0011), ClohessyWiltshireModel(0.0011)
    assert a == b and hash(a) == hash(b) and a != 0.0011
    assert repr(a) == "ClohessyWiltshireModel(mean_motion=0.0011)" and a.name == "Clohessy-Wiltshire"
    assert a.relative_period == 6.283185307179586 / 0.0011
    with pytest.raises(TypeError):
        _ = a < b


def relative(position, velocity, frame=ReferenceFrame.RIC):
    return CartesianState(EPOCH, frame, CartesianVector(*position), None if velocity is None else CartesianVector(*velocity))


def seconds_after(epoch, start=EPOCH):
    return (epoch - start).in_seconds()


def brute_force_root(quantity, horizon):
    """First sign change of quantity(t) on a 1 s grid after t = 0, refined by bisection."""
    previous = quantity(1e-9)
    for k in range(1, int(horizon) + 2):
        current = quantity(float(k))
        if previous == 0 or previous * current < 0:
            lo, hi = float(k - 1), float(k)
            for _ in range(80):
                mid = 0.5 * (lo + hi)
                if quantity(lo) * quantity(mid) <= 0:
                    hi = mid
                else:
                    lo = mid
            return 0.5 * (lo + hi)
        previous = current
    raise AssertionError("no root")


@pytest.mark.parametrize("position,velocity", [((0.5, 1.0, 0.3), (1e-4, -2e-4, 3e-4)),
                                               ((-0.2, 2.0, -0.6), (-3e-4, 1e-4, -1e-4)),
                                               ((1.0, 0.0, 0.2), (0.0, -1.5 * N, 0.0))])
def test_next_relative_events_against_a_scan_of_the_closed_form(position, velocity):
    model = ClohessyWiltshireModel(N)
    state = relative(position, velocity)
    x0 = np.array([*position, velocity[0] + N * position[1], velocity[1] - N * position[0], velocity[2]])

    def along(t):
        return closed_form(N, t) @ x0

    node = seconds_after(next_relative_node_epoch(model, state))
    assert node == pytest.approx(brute_force_root(lambda t: along(t)[2], PERIOD), abs=1e-3)
    tangent = seconds_after(next_relative_tangent_epoch(model=model, state=state))
    assert tangent == pytest.approx(brute_force_root(lambda t: along(t)[3], PERIOD), abs=1e-3)
    assert 0 < node <= PERIOD / 2 + 1e-6 and 0 < tangent <= PERIOD / 2 + 1e-6


def test_next_relative_events_refuse_states_that_cannot_anchor():
    model = ClohessyWiltshireModel(N)
    at_node = relative((0.0, 1.0, 0.0), (0.0, 0.0, 1e-3))
    assert seconds_after(next_relative_node_epoch(model, at_node)) == pytest.approx(PERIOD / 2, abs=1e-9)
    with pytest.raises(ValueError, match="^this relative motion has no next relative node:"):
        next_relative_node_epoch(model, relative((0.0, 1.0, 0.0), (0.0, 0.0, 0.0)))
    with pytest.raises(ValueError, match="^this relative motion has no next relative tangent:"):
        next_relative_tangent_epoch(model, relative((0.0, 1.0, 0.0), (-N * 1.0, 0.0, 0.0)))
    with pytest.raises(ValueError, match="tagged RIC, got TEME$"):
        next_relative_node_epoch(model, relative((0.0, 1.0, 0.0), None, ReferenceFrame.TEME))
    with pytest.raises(ValueError, match="requires a state carrying a velocity"):
        next_relative_tangent_epoch(model, relative((0.0, 1.0, 0.0), None))
    with pytest.raises(TypeError, match="model"):
        next_relative_node_epoch(0.001, at_node)
