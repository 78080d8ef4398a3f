"""Relative trajectories: the closed form against the Clohessy-Wiltshire motion restated in numpy,
and the propagated kind against the closed form on two numerically integrated two-body arcs."""
import math

import numpy as np
import pytest
from scipy.integrate import solve_ivp

from tarvelo.elements import CartesianState, CartesianVector, Ephemeris
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.propagation import ClohessyWiltshireModel, ClosedFormTrajectory, PropagatedTrajectory
from tarvelo.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
R0 = 7000.0
N = math.sqrt(MU / R0 ** 3)
MODEL = ClohessyWiltshireModel(N)
EPOCH = ModifiedJulianDate(60310, 0, TimeSystem.UTC)


def at(seconds):
    return EPOCH + TimeSpan.from_seconds(seconds)


def ric(p, v, epoch=EPOCH):
    return CartesianState(epoch, ReferenceFrame.RIC, CartesianVector(*p), CartesianVector(*v))


def cw(n, t, hill):
    """Clohessy & Wiltshire (1960): the transition on (position, rotating-frame velocity)."""
    s, c, nt = math.sin(n * t), math.cos(n * t), n * t
    phi = np.array([
        [4 - 3 * c, 0, 0, s / n, 2 * (1 - c) / n, 0],
        [6 * (s - nt), 1, 0, -2 * (1 - c) / n, (4 * s - 3 * nt) / n, 0],
        [0, 0, c, 0, 0, s / n],
        [3 * n * s, 0, 0, c, 2 * s, 0],
        [-6 * n * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -n * s, 0, 0, c],
    ])
    return phi @ hill


def to_hill(p, v, n):
    return np.array([p[0], p[1], p[2], v[0] + n * p[1], v[1] - n * p[0], v[2]])


def to_static(h, n):
    return h[:3], np.array([h[3] - n * h[1], h[4] + n * h[0], h[5]])


def vec(v):
    return np.array([v.x, v.y, v.z])


P0, V0 = (0.5, -2.0, 0.3), (0.001, 0.0008, -0.0004)


def test_polygonal_equals_the_restated_motion_with_kicks():
    dv = np.array([0.0005, -0.001, 0.0002])
    trajectory = ClosedFormTrajectory.polygonal(MODEL, ric(P0, V0), [at(1500)], [CartesianVector(*dv)], at(4000))
    h = to_hill(P0, V0, N)
    pre_p, pre_v = to_static(cw(N, 1500, h), N)
    after = to_hill(pre_p, pre_v + dv, N)
    for segment, t, expected in [(0, 700, cw(N, 700, h)), (1, 3200, cw(N, 1700, after)), (0, -900, cw(N, -900, h))]:
        state = trajectory.get_relative_state(segment, at(t))
        p, v = to_static(expected, N)
        np.testing.assert_allclose(vec(state.position), p, atol=1e-12)
        np.testing.assert_allclose(vec(state.velocity), v, atol=1e-15)
    assert trajectory.segment_count == 2 and trajectory.burn_epochs == [at(1500)]
    assert repr(trajectory) == "ClosedFormTrajectory(segments=2, burns=1)"
    assert trajectory.model == MODEL
    assert trajectory.start_epoch == EPOCH and trajectory.end_epoch == at(4000)


def test_construction_errors_and_segment_lookups():
    with pytest.raises(ValueError, match=r"^burn_epochs has 3 entries and delta_vs has 2; a burn with no impulse"):
        ClosedFormTrajectory.polygonal(MODEL, ric(P0, V0), [at(1)] * 3, [CartesianVector(0, 0, 0)] * 2, EPOCH)
    with pytest.raises(ValueError, match=r"^the arrival epoch must be strictly after the initial epoch; span is "
                                         r"0\.000000 s$"):
        ClosedFormTrajectory.coast(MODEL, ric(P0, V0), EPOCH)
    with pytest.raises(ValueError, match=r"^burn 0 falls 1\.000000 s outside the transfer span"):
        ClosedFormTrajectory.polygonal(MODEL, ric(P0, V0), [at(50), at(-1)], [CartesianVector(0, 0, 0)] * 2, at(100))
    with pytest.raises(ValueError, match="^the relative-dynamics layer requires a state carrying a velocity$"):
        ClosedFormTrajectory.coast(MODEL, CartesianState(EPOCH, ReferenceFrame.RIC, CartesianVector(*P0), None),
                                   at(10))
    with pytest.raises(ValueError, match="^targeting requires a chief-relative state tagged RIC, got TEME$"):
        ClosedFormTrajectory.coast(MODEL, CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(*P0),
                                                         CartesianVector(*V0)), at(10))
    with pytest.raises(TypeError, match="cannot create"):
        ClosedFormTrajectory()
    kicked = ClosedFormTrajectory.polygonal(MODEL, ric(P0, V0), [EPOCH, at(100)],
                                            [CartesianVector(0.001, 0, 0), CartesianVector(1, 1, 1)], at(100))
    assert kicked.segment_count == 1 and kicked.burn_epochs == []
    assert vec(kicked.get_segment_state(0).velocity)[0] == pytest.approx(V0[0] + 0.001, abs=1e-18)
    with pytest.raises(ValueError, match="^coast segment 1 does not exist$"):
        kicked.get_segment_state(1)
    with pytest.raises(ValueError, match="^coast segment 1 does not exist$"):
        kicked.get_relative_state(1, at(10))
    with pytest.raises(OverflowError):
        kicked.get_segment_state(-1)


def two_body_arc(name, position, velocity, seconds, step=20.0):
    times = np.arange(0.0, seconds + step / 2, step)

    def f(_, y):
        r = y[:3]
        return np.concatenate([y[3:], -MU * r / np.linalg.norm(r) ** 3])

    sol = solve_ivp(f, (0.0, seconds), np.concatenate([position, velocity]), t_eval=times, method="DOP853",
                    rtol=1e-13, atol=1e-12)
    states = [CartesianState(at(t), ReferenceFrame.TEME, CartesianVector(*y[:3]), CartesianVector(*y[3:]))
              for t, y in zip(sol.t, sol.y.T)]
    return Ephemeris.from_teme_states(name, states)


def test_propagated_agrees_with_the_closed_form_to_the_linearisation_error():
    # A circular chief in the x-y plane; the chaser offset by a relative state given in its RIC axes.
    v_circular = math.sqrt(MU / R0)
    chief = two_body_arc("chief", np.array([R0, 0, 0]), np.array([0, v_circular, 0]), 3000.0)
    rho, rho_dot = np.array([0.4, -1.0, 0.2]), np.array([0.0004, 0.0, 0.0003])
    # RIC axes of the chief at the start are x, y, z; the static relative velocity adds no w x rho.
    chaser = two_body_arc("chaser", np.array([R0, 0, 0]) + rho, np.array([0, v_circular, 0]) + rho_dot, 3000.0)
    truth = PropagatedTrajectory(chief, chaser, EPOCH, at(3000), [at(1000), EPOCH, at(1000), at(9999)])
    assert truth.segment_boundaries == [EPOCH, at(1000), at(3000)]
    assert repr(truth) == "PropagatedTrajectory(segments=2, burns=1)"
    seed = ClosedFormTrajectory.coast(MODEL, ric(rho, rho_dot), at(3000))
    for t in (0.0, 500.0, 1234.5, 3000.0):
        a = vec(truth.get_relative_state(0, at(t)).position)
        b = vec(seed.get_relative_state(0, at(t)).position)
        assert np.linalg.norm(a - b) < 1e-3 * np.linalg.norm(b)
    with pytest.raises(ValueError, match="^neither arc covers this epoch$"):
        truth.get_relative_state(0, at(3001))
    with pytest.raises(ValueError, match=r"^the arrival epoch must be strictly after the initial epoch; span is "
                                         r"-10\.000000 s$"):
        PropagatedTrajectory(chief, chaser, at(10), EPOCH)
    # The trajectory keeps the arcs as they were: a later change to the caller's object does not show.
    before = chief.number_of_states
    chief.add_state(CartesianState(at(4000), ReferenceFrame.TEME, CartesianVector(R0, 0, 0), CartesianVector(0, 7, 0)))
    assert truth.chief.number_of_states == before and chief.number_of_states == before + 1
