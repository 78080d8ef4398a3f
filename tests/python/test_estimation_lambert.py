"""LambertIOD against independent Lambert solvers and a printed worked example."""
import math

import numpy as np
import pytest

from tarvelo.elements import CartesianState, CartesianVector
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.estimation import LambertIOD, LambertSolution
from tarvelo.time import ModifiedJulianDate

from _two_body import MU, fly, fly_exact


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
    for r1, r2, tof, prograde in geometries(300, seed=33):
        try:
            want1, want2 = oracle(MU, r1, r2, tof, M=0, prograde=prograde, atol=1e-13, rtol=1e-13, maxiter=200)
        except Exception:
            continue  # the oracle's own failure says nothing about ours
        v1, v2 = solve(r1, r2, tof, prograde)  # fast hyperbolas below the sampled z included
        np.testing.assert_allclose(v1, want1, rtol=1e-9, atol=1e-12 * np.linalg.norm(want1))
        np.testing.assert_allclose(v2, want2, rtol=1e-9, atol=1e-12 * np.linalg.norm(want2))
        energies.add(np.sign(v1 @ v1 / 2 - MU / np.linalg.norm(r1)))
    assert energies == {-1.0, 1.0}  # both elliptic and hyperbolic arcs were compared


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
])
def test_failures_raise_value_error_with_the_solver_text(r2, tof, mu, text):
    with pytest.raises(ValueError) as caught:
        solve((7000, 0, 0), r2, tof, mu=mu)
    assert str(caught.value) == text


def at_angle(degrees, radius=7000.0):
    return radius * math.cos(math.radians(degrees)), radius * math.sin(math.radians(degrees)), 0.0


# Fast hyperbolas whose root lies below the lowest sampled z (-32): each flight time is shorter than
# the transfer at z = -32 (179 deg: 205 s, 181 deg: 220 s, 200 deg: 322 s, 270 deg: 473 s, 359.9 deg:
# 507 s at 7000 km), on both sides of 180 degrees.
@pytest.mark.parametrize("degrees, tof, prograde", [
    (179.0, 100.0, True), (179.0, 5.0, True), (181.0, 30.0, True), (200.0, 100.0, True),
    (90.0, 60.0, False),  # 270 degrees the retrograde way: izzo2015 finds it at 232 km/s
    (359.9, 100.0, True),
])
def test_roots_below_the_sampled_range_are_found(degrees, tof, prograde):
    lamberthub = pytest.importorskip("lamberthub")
    r1, r2 = np.array(at_angle(0.0)), np.array(at_angle(degrees))
    v1, v2 = solve(r1, r2, tof, prograde)
    assert np.linalg.norm(fly_exact(r1, v1, tof) - r2) < 1e-6
    want1, want2 = lamberthub.izzo2015(MU, r1, r2, tof, M=0, prograde=prograde, atol=1e-13, rtol=1e-13, maxiter=200)
    np.testing.assert_allclose(v1, want1, rtol=1e-9)
    np.testing.assert_allclose(v2, want2, rtol=1e-9)


# What cannot be solved to the arrival position is refused, with the bound or the miss in the text:
# a 1.1 s transfer at 75,000 km/s between geostationary radii that lands 0.78 km off r2, one whose
# velocities lose their digits near the centre, and one whose root lies where the flight time is no
# longer resolved.
@pytest.mark.parametrize("radius, degrees, tof, text", [
    (42000.0, 160.0, 1.1, r"^Lambert solver: the solution misses the arrival position by 0\.7\d+ km when flown "
                          r"two-body \(departure speed 7\.52e\+04 km/s, periapsis 7\.29e\+03 km from the centre\)$"),
    (7000.0, 200.0, 1.1, r"^Lambert solver: the solution misses the arrival position by "),
    (7000.0, 270.0, 5.0, r"^Lambert solver: no single-revolution solution found: the search stopped at z = -512, "
                         r"below which the flight time is not resolved; the transfer there takes 7\.7\d+ s, longer "
                         r"than the time of flight 5 s, on an orbit passing within 0\.05 km of the centre$"),
])
def test_what_misses_r2_or_lies_past_a_bound_is_refused(radius, degrees, tof, text):
    with pytest.raises(ValueError, match=text):
        solve(at_angle(0.0, radius), at_angle(degrees, radius), tof)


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


def near_half_turns(count, seed):
    """Transfers 1e-9 to 1e-4 rad short of 180 degrees, between LEO and GEO radii, elliptic."""
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(count):
        u1 = rng.normal(size=3)
        u1 /= np.linalg.norm(u1)
        w = np.cross(u1, rng.normal(size=3))
        w /= np.linalg.norm(w)
        gap = 10 ** rng.uniform(-9, -4)
        r1 = rng.uniform(6800, 42000) * u1
        r2 = rng.uniform(6800, 42000) * (-math.cos(gap) * u1 + math.sin(gap) * w)
        a = 0.5 * (np.linalg.norm(r1) + np.linalg.norm(r2))
        out.append((r1, r2, rng.uniform(0.4, 3.0) * math.pi * math.sqrt(a**3 / MU), bool(rng.integers(2))))
    return out


# Flown two-body from r1 with each solver's v1: where it lands against r2 decides, lamberthub's izzo2015
# shows what the geometry allows. The first case is one that once missed r2 by 1.06e4 km.
HALF_TURN_CASES = [((-6291.6676599960165, 19211.572510915, -30347.101419682294),
                    (7683.610305063941, -23461.90510573658, 37061.00715630359), 285210.087509, False)]


def test_transfers_just_short_of_half_a_turn_reach_r2():
    lamberthub = pytest.importorskip("lamberthub")
    for r1, r2, tof, prograde in HALF_TURN_CASES + near_half_turns(40, seed=180):
        r1, r2 = np.asarray(r1, float), np.asarray(r2, float)
        v1, v2 = solve(r1, r2, tof, prograde)
        landed, arrival = fly(r1, v1, tof)
        want1, _ = lamberthub.izzo2015(MU, r1, r2, tof, M=0, prograde=prograde, atol=1e-13, rtol=1e-13, maxiter=200)
        oracle_miss = np.linalg.norm(fly(r1, want1, tof)[0] - r2)
        assert np.linalg.norm(landed - r2) < max(1e-5, oracle_miss), (r1, r2, tof, prograde)
        np.testing.assert_allclose(v2, arrival, atol=1e-6)


# Geometries where the sample of z below the root is infeasible (y < 0) and the first feasible one
# already flies too long: the root lies between the y = 0 boundary and that sample.
@pytest.mark.parametrize("r1, r2, tof, prograde", [
    ((9235.133738459248, 19484.83661597417, -11358.514195676773),
     (15177.040295516425, -19379.17926259945, 14013.385538332168), 2791.868377, False),
    ((31385.98354160339, 16243.64581027456, 4994.496304580056),
     (395.86899756989135, -34518.18602577414, 21367.327265041484), 2861.858874866988, False),
    ((24734.171795454968, -18770.049996389404, -28238.42520731712),
     (13316.00021071152, 4083.2207234692905, 6613.042806311553), 2424.365164261032, True),
    ((189.08225711380447, 1590.010402738048, 14981.552448340499),
     (15659.849757799744, 4749.360625122336, -4348.2383046317955), 555.1721664317292, False),
])
def test_a_root_above_the_feasible_boundary_is_found(r1, r2, tof, prograde):
    lamberthub = pytest.importorskip("lamberthub")
    r1, r2 = np.asarray(r1), np.asarray(r2)
    v1, v2 = solve(r1, r2, tof, prograde)
    landed, arrival = fly(r1, v1, tof)
    assert np.linalg.norm(landed - r2) < 1e-6
    np.testing.assert_allclose(v2, arrival, atol=1e-9)
    want1, want2 = lamberthub.izzo2015(MU, r1, r2, tof, M=0, prograde=prograde, atol=1e-13, rtol=1e-13, maxiter=200)
    np.testing.assert_allclose(v1, want1, rtol=1e-9)
    np.testing.assert_allclose(v2, want2, rtol=1e-9)
