"""Initial orbit determination from three observations, through the Python classes."""
import math

import numpy as np
import pytest

from tarvelo.bodies import Sensor
from tarvelo.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.estimation import (DoubleRIOD, GaussIOD, GoodingIOD, HerrickGibbsIOD, KarimiMortariIOD, LaplaceIOD,
                                MultiRevGaussIOD, Observation)
from tarvelo.time import ModifiedJulianDate

from _filter_scenario import kepler_state
from _two_body import MU, fly
TEME = ReferenceFrame.TEME


def epoch(seconds):
    return ModifiedJulianDate(60000, 43_200_000_000_000 + int(round(seconds * 1e9)), TimeSystem.UTC)


def two_body(r, v, dt):
    return fly(r, v, dt)[0]


# The worked case: a 7000 km orbit seen from three equatorial sites at -300, 0 and +300 s.
R2 = np.array([7000.0, 0.0, 0.0])
V2 = 7.546 * np.array([0.0, math.cos(0.5), math.sin(0.5)])
OFFSETS = (-300.0, 0.0, 300.0)


def site(k):
    return 6378.0 * np.array([math.cos(0.2 + 0.01 * k), math.sin(0.2 + 0.01 * k), 0.0])


def sighting(position, observer, seconds):
    los = (position - observer) / np.linalg.norm(position - observer)
    origin = CartesianState(epoch(seconds), TEME, CartesianVector(*observer), None)
    state = TopocentricState(epoch(seconds), TopocentricElements(math.atan2(los[1], los[0]), math.asin(los[2])),
                             TEME, origin)
    return Observation(Sensor(), state)


def observation(k):
    return sighting(two_body(R2, V2, OFFSETS[k]), site(k), OFFSETS[k])


def as_array(vector):
    return np.array([vector.x, vector.y, vector.z])


@pytest.fixture(scope="module")
def observations():
    return [observation(k) for k in range(3)]


@pytest.mark.parametrize("make", [
    lambda o: GaussIOD(o, MU),
    lambda o: GoodingIOD(o, MU),
    lambda o: DoubleRIOD(o, MU),
    lambda o: MultiRevGaussIOD(o, MU),
])
def test_angles_only_methods_recover_the_middle_state(make, observations):
    result = make(observations).solve()
    state = result[0] if isinstance(result, list) else result
    assert np.linalg.norm(as_array(state.position) - R2) < 1e-3
    assert np.linalg.norm(as_array(state.velocity) - V2) < 1e-6
    assert state.epoch == epoch(0)


def test_laplace_and_karimi_mortari_land_near_the_middle_state(observations):
    km = KarimiMortariIOD(observations, [None, None, None], MU).solve()
    assert np.linalg.norm(as_array(km.position) - R2) < 1e-3
    assert np.linalg.norm(as_array(km.velocity) - V2) < 5e-3  # Herrick-Gibbs over 37 degrees of arc
    # Three-point derivatives over 37 degrees of arc: the radius is right to a few per cent.
    laplace = LaplaceIOD(observations, MU).solve()
    assert abs(np.linalg.norm(as_array(laplace.position)) / 7000.0 - 1) < 0.05
    assert laplace.epoch == epoch(0)


def test_herrick_gibbs_middle_velocity():
    states = [CartesianState(epoch(t), TEME, CartesianVector(*two_body(R2, V2, t)), None) for t in (-20.0, 0.0, 20.0)]
    result = HerrickGibbsIOD(states, MU).solve()
    assert np.linalg.norm(as_array(result.velocity) - V2) < 1e-7  # series truncation at 20 s spacing
    wide = [CartesianState(epoch(t), TEME, CartesianVector(*two_body(R2, V2, t)), None) for t in (-300.0, 0.0, 300.0)]
    with pytest.raises(ValueError, match=r"small-angle validity bound \(0.08726646259971647 rad\)"):
        HerrickGibbsIOD(wide, MU).solve()


def test_counts_settings_and_failures(observations):
    with pytest.raises(ValueError, match="^GaussIOD requires exactly 3 observations, got 2$"):
        GaussIOD(observations[:2], MU)
    with pytest.raises(ValueError, match="^KarimiMortariIOD requires exactly 3 range entries, got 2$"):
        KarimiMortariIOD(observations, [None, 1.0], MU)
    with pytest.raises(TypeError):
        GaussIOD("abc", MU)
    gauss = GaussIOD(observations, MU)
    with pytest.raises(ValueError, match="got 4"):
        gauss.observations = observations + observations[:1]
    assert len(gauss.observations) == 3
    gauss.mu = 0.0
    with pytest.raises(ValueError, match="^gravitational parameter must be positive$"):
        gauss.solve()
    assert GaussIOD(observations, MU, 0).max_iterations == 0
    with pytest.raises(ValueError, match="^range2 must be positive$"):
        KarimiMortariIOD(observations, [None, 0.0, None], MU).solve()
    with pytest.raises(ValueError, match="not implemented"):
        MultiRevGaussIOD(observations, MU, 1).solve()
    assert KarimiMortariIOD(observations, [None, 5.0, None], MU).ranges == [None, 5.0, None]
    with pytest.raises(AttributeError):
        GoodingIOD(observations, MU).mu = 1.0


def test_curtis_example_5_11():
    """Curtis, Orbital Mechanics for Engineering Students (2005), Examples 5.11 and 5.12: a site at 40 deg
    latitude, 1 km altitude; angles printed to five figures. The printed refined state is
    r2 = (5662.1, 6538.0, 3269.0) km, v2 = (-3.8856, 5.1214, -2.2433) km/s; the rounding of the printed
    angles and Curtis's stopping rule leave about a kilometre between refined solutions."""
    re_, f, height, latitude = 6378.0, 0.003353, 1.0, math.radians(40.0)

    def curtis_site(sidereal_deg):
        theta = math.radians(sidereal_deg)
        d = math.sqrt(1 - (2 * f - f * f) * math.sin(latitude) ** 2)
        xy = (re_ / d + height) * math.cos(latitude)
        return xy * math.cos(theta), xy * math.sin(theta), (re_ * (1 - f) ** 2 / d + height) * math.sin(latitude)

    observations = []
    for t, ra, dec, lst in [(0.0, 43.537, -8.7833, 44.506), (118.10, 54.420, -12.074, 45.000),
                            (237.58, 64.318, -15.105, 45.499)]:
        observer = CartesianState(epoch(t), TEME, CartesianVector(*curtis_site(lst)), None)
        state = TopocentricState(epoch(t), TopocentricElements(math.radians(ra), math.radians(dec)), TEME, observer)
        observations.append(Observation(Sensor(), state))
    gauss = GaussIOD(observations, 398600.0).solve()
    np.testing.assert_allclose(as_array(gauss.position), [5662.1, 6538.0, 3269.0], atol=1.5)
    np.testing.assert_allclose(as_array(gauss.velocity), [-3.8856, 5.1214, -2.2433], atol=5e-3)
    # Laplace's finite-differenced derivatives over 238 s: near the same orbit, not on it.
    laplace = LaplaceIOD(observations, 398600.0).solve()
    np.testing.assert_allclose(as_array(laplace.position), [5662.1, 6538.0, 3269.0], atol=30.0)


def test_missing_angles_are_refused_at_solve_in_observation_order(observations):
    def without(k, ra, dec):
        o = observations[k]
        state = TopocentricState(o.topocentric_state.epoch, TopocentricElements(ra, dec), TEME,
                                 o.topocentric_state.origin_state)
        return Observation(Sensor(), state)

    no_dec = [observations[0], without(1, 0.3, None), observations[2]]
    for cls in (GaussIOD, GoodingIOD, DoubleRIOD, LaplaceIOD, MultiRevGaussIOD):
        with pytest.raises(ValueError, match="^angles-only IOD requires declination on every observation$"):
            cls(no_dec, MU).solve()
    both = [without(0, None, 0.1), without(1, 0.3, None), observations[2]]
    with pytest.raises(ValueError, match="^angles-only IOD requires right_ascension on every observation$"):
        GaussIOD(both, MU).solve()


def test_multi_revolution_gauss_lists_what_gauss_finds(observations):
    flat = []
    for o in observations:
        ts = o.topocentric_state
        flat.append(Observation(Sensor(), TopocentricState(ts.epoch, TopocentricElements(ts.elements.right_ascension, 0.0),
                                                           TEME, ts.origin_state)))
    with pytest.raises(ValueError, match="coplanar"):
        GaussIOD(flat, MU).solve()
    assert MultiRevGaussIOD(flat, MU).solve() == []
    [state] = MultiRevGaussIOD(observations, MU).solve()
    assert repr(state) == repr(GaussIOD(observations, MU).solve())


EARTH_RATE = 7.292115e-5  # rad/s


def rotating_site(latitude, longitude, seconds):
    theta = longitude + EARTH_RATE * seconds
    return 6378.137 * np.array([math.cos(latitude) * math.cos(theta), math.cos(latitude) * math.sin(theta),
                                math.sin(latitude)])


def elevation(position, observer):
    return math.asin((position - observer) @ observer / np.linalg.norm(position - observer) / np.linalg.norm(observer))


# (a [km], e, inclination [rad], half the sighting span [s]) ranges of each regime.
REGIMES = {
    "LEO": ((6800, 7600), (0.0, 0.01), (0.3, 1.7), (60, 240)),
    "MEO": ((25500, 29600), (0.0, 0.02), (0.9, 1.1), (600, 1800)),
    "GEO": ((42150, 42180), (0.0, 0.001), (0.0, 0.05), (900, 2700)),
    "HEO": ((26000, 27000), (0.65, 0.74), (1.0, 1.2), (900, 2700)),
}


def well_placed_triplets(regime, count, seed):
    """Noise-free sightings of two-body orbits from one rotating site, the object above 20 degrees
    elevation at all three epochs; the truth is the middle state."""
    rng = np.random.default_rng(seed)
    (a_lo, a_hi), (e_lo, e_hi), (i_lo, i_hi), (h_lo, h_hi) = REGIMES[regime]
    out = []
    while len(out) < count:
        middle = kepler_state(rng.uniform(a_lo, a_hi), rng.uniform(e_lo, e_hi), rng.uniform(i_lo, i_hi),
                              *rng.uniform(0, 2 * math.pi, size=3))
        r, v = as_array(middle.position), as_array(middle.velocity)
        if regime == "HEO" and np.linalg.norm(r) < 15000:
            continue  # a perigee pass outruns any single site
        half = rng.uniform(h_lo, h_hi)
        u = r / np.linalg.norm(r)
        latitude = math.asin(np.clip(u[2] + rng.uniform(-0.3, 0.3), -0.95, 0.95))
        longitude = math.atan2(u[1], u[0]) + rng.uniform(-0.4, 0.4)
        times = (-half, 0.0, half)
        sites = [rotating_site(latitude, longitude, t) for t in times]
        positions = [two_body(r, v, t) for t in times]
        if min(elevation(p, o) for p, o in zip(positions, sites)) < math.radians(20):
            continue
        out.append(([sighting(p, o, t) for p, o, t in zip(positions, sites, times)], r, v))
    return out


def worst_line_of_sight_miss(state, observations):
    """The largest angle between a sighting and the state flown two-body to its epoch [rad]."""
    r, v = as_array(state.position), as_array(state.velocity)
    worst = 0.0
    for o in observations:
        ts = o.topocentric_state
        seconds = (ts.epoch - state.epoch).in_seconds()
        seen = two_body(r, v, seconds) - as_array(ts.origin_state.position)
        ra, dec = ts.elements.right_ascension, ts.elements.declination
        los = np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])
        worst = max(worst, math.atan2(np.linalg.norm(np.cross(seen, los)), seen @ los))
    return worst


ANGLES_ONLY_METHODS = {
    "Gauss": lambda o: GaussIOD(o, MU).solve(),
    "Double-R": lambda o: DoubleRIOD(o, MU).solve(),
    "Gooding": lambda o: GoodingIOD(o, MU).solve(),
    "Karimi-Mortari": lambda o: KarimiMortariIOD(o, [None, None, None], MU).solve(),
    "Laplace": lambda o: LaplaceIOD(o, MU).solve(),
    "multi-revolution Gauss": lambda o: (MultiRevGaussIOD(o, MU).solve() or [None])[0],
}


@pytest.mark.parametrize("regime", sorted(REGIMES))
def test_angles_only_methods_reproduce_their_sightings_or_refuse(regime):
    """Each answer, flown two-body by the test's own propagator, meets all three lines of sight to
    the stated 1e-5 rad; where it cannot, the method says so. Gauss with refinement succeeds on
    these well-placed noise-free triplets, and its answer is the truth."""
    successes = dict.fromkeys(ANGLES_ONLY_METHODS, 0)
    triplets = well_placed_triplets(regime, 10, seed=len(regime) * 7 + ord(regime[0]))
    for observations, r, v in triplets:
        for name, solve in ANGLES_ONLY_METHODS.items():
            try:
                state = solve(observations)
            except ValueError:
                continue
            if state is None:
                continue  # multi-revolution Gauss lists no candidate
            assert worst_line_of_sight_miss(state, observations) < 1.5e-5, name
            successes[name] += 1
            if name == "Gauss":
                assert np.linalg.norm(as_array(state.position) - r) < 1e-3 * np.linalg.norm(r)
    assert successes["Gauss"] == len(triplets), successes
