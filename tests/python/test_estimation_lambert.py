"""LambertIOD against independent Lambert solvers and a printed worked example."""
import math

import numpy as np
import pytest

from tarvelo.elements import CartesianState, CartesianVector
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.estimation import LambertIOD, LambertSolution
from tarvelo.time import ModifiedJulianDate

MU = 398600.4418


def state(position, seconds=0.0):
    epoch = ModifiedJulianDate(60000, int(round(seconds * 1e9)), TimeSystem.UTC)
    return CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*position), None)


def solve(r1, r2, tof, prograde=True, mu=MU, max_iterations=100):
    s = LambertIOD(state(r1), state(r2, tof), mu, prograde, max_iterations).solve()
    return np.array([s.v1.x, s.v1.y, s.v1.z]), np.array([s.v2.x, s.v2.y, s.v2.z])


def geometries(count, seed):
    """Random single-revolution transfers between LEO and GEO radii, elliptic and hyperbolic."""
    rng = np.random.default_rng(seed)
    out = []
    while len(out) < count:
        r1 = rng.normal(size=3) * [1, 1, 0.3]
        r2 = rng.normal(size=3) * [1, 1, 0.3]
        r1 *= rng.uniform(6800, 42000) / np.linalg.norm(r1)
        r2 *= rng.uniform(6800, 42000) / np.linalg.norm(r2)
        angle = math.acos(np.clip(r1 @ r2 / np.linalg.norm(r1) / np.linalg.norm(r2), -1, 1))
        if min(angle, math.pi - angle) < 0.05:
            continue
        # From a fast hyperbola to a slow ellipse: a fraction of the mean circular period.
        a = 0.5 * (np.linalg.norm(r1) + np.linalg.norm(r2))
        tof = rng.uniform(0.05, 0.9) * 2 * math.pi * math.sqrt(a**3 / MU)
        out.append((r1, r2, tof, bool(rng.integers(2))))
    return out


@pytest.mark.parametrize("oracle_name", ["izzo2015", "gooding1990"])
def test_matches_lamberthub_on_random_geometries(oracle_name):
    lamberthub = pytest.importorskip("lamberthub")
    oracle = getattr(lamberthub, oracle_name)
    energies = set()
    outside = 0
    for r1, r2, tof, prograde in geometries(300, seed=33):
        try:
            want1, want2 = oracle(MU, r1, r2, tof, M=0, prograde=prograde, atol=1e-13, rtol=1e-13, maxiter=200)
        except Exception:
            continue  # the oracle's own failure says nothing about ours
        try:
            v1, v2 = solve(r1, r2, tof, prograde)
        except ValueError as error:
            # The bracket spans z in [-32, 4 pi^2): only fast hyperbolas lie outside it.
            assert "no single-revolution solution" in str(error)
            assert want1 @ want1 / 2 - MU / np.linalg.norm(r1) > 0
            outside += 1
            continue
        np.testing.assert_allclose(v1, want1, rtol=1e-9, atol=1e-12 * np.linalg.norm(want1))
        np.testing.assert_allclose(v2, want2, rtol=1e-9, atol=1e-12 * np.linalg.norm(want2))
        energies.add(np.sign(v1 @ v1 / 2 - MU / np.linalg.norm(r1)))
    assert energies == {-1.0, 1.0}  # both elliptic and hyperbolic arcs were compared
    assert outside < 30


def test_matches_hapsira_izzo_as_a_second_opinion():
    pytest.importorskip("hapsira")
    from hapsira.core.iod import izzo
    compared = 0
    for r1, r2, tof, prograde in geometries(100, seed=7):
        try:
            v1, v2 = solve(r1, r2, tof, prograde)
        except ValueError:
            continue  # outside the single-revolution bracket: compared against lamberthub above
        want1, want2 = izzo(MU, r1, r2, tof, 0, prograde, True, 100, 1e-12)
        np.testing.assert_allclose(v1, want1, rtol=1e-7)
        np.testing.assert_allclose(v2, want2, rtol=1e-7)
        compared += 1
    assert compared > 80


def test_curtis_example_5_2():
    # Curtis, Orbital Mechanics for Engineering Students (2005), Example 5.2, printed to five digits.
    v1, v2 = solve((5000, 10000, 2100), (-14600, 2500, 7000), 3600.0, mu=398600.0)
    np.testing.assert_allclose(v1, [-5.9925, 1.9254, 3.2456], atol=1e-4)
    np.testing.assert_allclose(v2, [-3.3125, -4.1966, -0.38529], atol=1e-4)


def test_quarter_circle_both_branches():
    vc = math.sqrt(MU / 7000)
    period = 2 * math.pi * math.sqrt(7000**3 / MU)
    v1, v2 = solve((7000, 0, 0), (0, 7000, 0), period / 4)
    np.testing.assert_allclose(v1, [0, vc, 0], atol=1e-9)
    np.testing.assert_allclose(v2, [-vc, 0, 0], atol=1e-9)
    v1, v2 = solve((7000, 0, 0), (0, 7000, 0), 0.75 * period, prograde=False)
    np.testing.assert_allclose(v1, [0, -vc, 0], atol=1e-9)
    np.testing.assert_allclose(v2, [vc, 0, 0], atol=1e-9)


@pytest.mark.parametrize("r2, tof, mu, text", [
    ((0, 7000, 0), 0.0, MU, "time of flight must be positive"),
    ((0, 7000, 0), 600.0, 0.0, "gravitational parameter must be positive"),
    ((14000, 0, 0), 600.0, MU, "transfer angle is 0 or 180 degrees"),
    ((-7000, 0, 0), 600.0, MU, "transfer angle is 0 or 180 degrees"),
    ((0, 7000, 0), 60.0, MU, "Lambert solver: no single-revolution solution for this geometry and time of flight"),
])
def test_failures_raise_value_error_with_the_solver_text(r2, tof, mu, text):
    with pytest.raises(ValueError) as caught:
        solve((7000, 0, 0), r2, tof, mu=mu)
    assert str(caught.value) == text


def test_record_properties_and_conversions():
    problem = LambertIOD(state((7000, 0, 0)), state((0, 7000, 0), 1500.0), MU, True)
    assert problem.max_iterations == 100 and problem.prograde is True and problem.mu == MU
    problem.prograde = np.bool_(False)
    assert problem.prograde is False
    problem.max_iterations = 0
    with pytest.raises(ValueError, match="within 1 iterations"):
        problem.solve()
    with pytest.raises(TypeError, match="prograde"):
        LambertIOD(state((7000, 0, 0)), state((0, 7000, 0), 1500.0), MU, 1)
    with pytest.raises(OverflowError):
        LambertIOD(state((7000, 0, 0)), state((0, 7000, 0), 1500.0), MU, True, -1)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del problem.mu
    with pytest.raises(TypeError, match="cannot create"):
        LambertSolution()
    assert problem.state_1 is not problem.state_1  # every read is a new copy
