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

MU = 398600.4418
TEME = ReferenceFrame.TEME


def epoch(seconds):
    return ModifiedJulianDate(60000, 43_200_000_000_000 + int(round(seconds * 1e9)), TimeSystem.UTC)


def two_body(r, v, dt):
    """Kepler propagation by universal variables, written out independently of the library."""
    r, v = np.asarray(r, float), np.asarray(v, float)
    if dt == 0:
        return r
    r0, vr0 = np.linalg.norm(r), r @ v / np.linalg.norm(r)
    alpha = 2 / r0 - v @ v / MU
    chi = math.sqrt(MU) * abs(alpha) * dt
    for _ in range(100):
        z = alpha * chi**2
        if z > 1e-12:
            c, s = (1 - math.cos(math.sqrt(z))) / z, (math.sqrt(z) - math.sin(math.sqrt(z))) / z**1.5
        else:
            c, s = 0.5, 1 / 6
        f = r0 * vr0 / math.sqrt(MU) * chi**2 * c + (1 - alpha * r0) * chi**3 * s + r0 * chi - math.sqrt(MU) * dt
        df = r0 * vr0 / math.sqrt(MU) * chi * (1 - z * s) + (1 - alpha * r0) * chi**2 * c + r0
        chi -= f / df
        if abs(f / df) < 1e-13:
            break
    z = alpha * chi**2
    c, s = (1 - math.cos(math.sqrt(z))) / z, (math.sqrt(z) - math.sin(math.sqrt(z))) / z**1.5
    return (1 - chi**2 / r0 * c) * r + (dt - chi**3 / math.sqrt(MU) * s) * v


# The worked case: a 7000 km orbit seen from three equatorial sites at -300, 0 and +300 s.
R2 = np.array([7000.0, 0.0, 0.0])
V2 = 7.546 * np.array([0.0, math.cos(0.5), math.sin(0.5)])
OFFSETS = (-300.0, 0.0, 300.0)


def site(k):
    return 6378.0 * np.array([math.cos(0.2 + 0.01 * k), math.sin(0.2 + 0.01 * k), 0.0])


def observation(k):
    position = two_body(R2, V2, OFFSETS[k])
    los = position - site(k)
    los /= np.linalg.norm(los)
    observer = CartesianState(epoch(OFFSETS[k]), TEME, CartesianVector(*site(k)), None)
    state = TopocentricState(epoch(OFFSETS[k]), TopocentricElements(math.atan2(los[1], los[0]), math.asin(los[2])),
                             TEME, observer)
    return Observation(Sensor(), state)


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
