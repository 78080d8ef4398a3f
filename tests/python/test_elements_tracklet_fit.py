"""Tracklet fits, hypothesis clouds and admissible regions from Python: Tracklet.fit against an
independent weighted least-squares restatement in numpy, and the value classes' surfaces."""
import math

import numpy as np
import pytest

from tarvelo import bodies, elements, estimation
from tarvelo.elements import (ARBounds, AdmissibleRegion, Hypothesis, HypothesisCloud, Tracklet,
                              TrackletFit)
from tarvelo.enums import CovarianceType, ReferenceFrame, TimeSystem, TrackletModality
from tarvelo.time import ModifiedJulianDate, TimeSpan

T0 = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
T0_DEBUG = "ModifiedJulianDate { days: 60000, nanoseconds: 0, time_system: UTC }"
ARCSEC = math.radians(1.0 / 3600.0)


def obs(obs_id, seconds, ra, dec, noise=ARCSEC, observer=(6378.137, 0.0, 0.0)):
    sensor = bodies.Sensor(noise)
    sensor.id = "s"
    epoch = T0 + TimeSpan.from_seconds(seconds)
    origin = elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(*observer), None)
    state = elements.TopocentricState(epoch, elements.TopocentricElements(ra, dec), ReferenceFrame.TEME, origin)
    o = estimation.Observation(sensor, state)
    o.id = obs_id
    return o


def great_circle_arc(times, pole, start, rate):
    """Right ascension and declination of uniform motion along the great circle of `pole`."""
    pole = np.asarray(pole, float) / np.linalg.norm(pole)
    p = np.asarray(start, float) - np.dot(start, pole) * pole
    p /= np.linalg.norm(p)
    q = np.cross(pole, p)
    out = []
    for t in times:
        d = math.cos(rate * t) * p + math.sin(rate * t) * q
        out.append((math.atan2(d[1], d[0]) % (2 * math.pi), math.asin(d[2])))
    return out


def weighted_fit(u, y, sigma, degree):
    """Coefficients and unscaled covariance of the weighted polynomial least squares in u."""
    a = np.vander(u, degree + 1, increasing=True)
    w = 1.0 / np.asarray(sigma) ** 2
    normal = a.T @ (w[:, None] * a)
    cov = np.linalg.inv(normal)
    return cov @ (a.T @ (w * y)), cov


def reference_axis(t, y, sigma, tc, h):
    """The quadratic's value, rate and acceleration at tc with the covariance scaled by the reduced
    chi-squared (never below 1) and the quadratic-versus-cubic difference added to the variances."""
    u = (t - tc) / h
    c, cov = weighted_fit(u, y, sigma, 2)
    chi2 = np.sum(((y - np.polyval(c[::-1], u)) / sigma) ** 2)
    cov = cov * max(chi2 / (len(t) - 3), 1.0)
    d, _ = weighted_fit(u, y, sigma, 3)
    cov[np.diag_indices(3)] += (c - d[:3]) ** 2
    scale = np.diag([1.0, 1.0 / h, 2.0 / h**2])
    return scale @ c, scale @ cov @ scale


@pytest.mark.parametrize("pole, start, rate", [
    ((0.3, -0.2, 1.0), (1.0, 0.05, 0.1), 2e-3),      # low declination, crossing right ascension 0
    ((1.0, 0.4, 0.2), (0.1, 0.2, 1.0), -4e-4),        # near the north celestial pole
])
def test_fit_equals_a_weighted_numpy_least_squares(pole, start, rate):
    rng = np.random.default_rng(37)
    times = np.array([0.0, 7.0, 15.0, 21.0, 30.0, 41.0, 48.0, 60.0])
    noise = 2.0 * ARCSEC
    observed = [(ra + noise * rng.normal() / max(math.cos(dec), 1e-6), dec + noise * rng.normal())
                for ra, dec in great_circle_arc(times, pole, start, rate)]
    tracklet = Tracklet("s", [obs(f"o{i}", t, ra, dec, noise) for i, (t, (ra, dec)) in enumerate(zip(times, observed))],
                        TrackletModality.OpticalAngles)
    fit = tracklet.fit()
    assert fit is not None

    ra = np.unwrap(np.array([r for r, _ in observed]))
    dec = np.array([d for _, d in observed])
    tc, h = (times[0] + times[-1]) / 2, (times[-1] - times[0]) / 2
    ra_values, ra_cov = reference_axis(times, ra, noise / np.maximum(np.abs(np.cos(dec)), 1e-6), tc, h)
    dec_values, dec_cov = reference_axis(times, dec, np.full(len(times), noise), tc, h)

    assert fit.epoch == T0 + TimeSpan.from_seconds(tc)
    wrapped = (ra_values[0] + math.pi) % (2 * math.pi) - math.pi
    got = [fit.right_ascension, fit.right_ascension_rate, fit.right_ascension_acceleration,
           fit.declination, fit.declination_rate, fit.declination_acceleration]
    np.testing.assert_allclose(got, [wrapped, *ra_values[1:], *dec_values], rtol=1e-9, atol=1e-15)
    np.testing.assert_allclose(fit.right_ascension_covariance, ra_cov, rtol=1e-9, atol=1e-30)
    np.testing.assert_allclose(fit.declination_covariance, dec_cov, rtol=1e-9, atol=1e-30)
    assert -math.pi <= fit.right_ascension < math.pi
    assert fit.range is None and fit.modality == TrackletModality.OpticalAngles
    # A fixed observer: interpolated position unchanged, zero acceleration.
    assert fit.observer_state.position.x == 6378.137
    assert fit.observer_acceleration.x == pytest.approx(0.0, abs=1e-15)


def test_fit_list_drops_the_tracklets_without_a_fit():
    def line(prefix, count):
        return Tracklet("s", [obs(f"{prefix}{i}", 10.0 * i, 0.1 + 1e-4 * i, 0.2) for i in range(count)],
                        TrackletModality.OpticalAngles)

    first, unfit, third = line("a", 3), line("b", 1), line("c", 2)
    assert unfit.fit() is None and Tracklet("s", [], TrackletModality.OpticalAngles).fit() is None
    fits = Tracklet.fit_list([first, unfit, third])
    assert [f.epoch for f in fits] == [first.fit().epoch, third.fit().epoch]
    assert fits[1].right_ascension_covariance is None  # two observations: an exact line
    assert Tracklet.fit_list([]) == []


def observer_state():
    return elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(7000.0, 0.0, 0.0),
                                   elements.CartesianVector(0.0, 7.5, 0.0))


def test_constructed_fit_holds_the_values_given():
    fit = TrackletFit(TrackletModality.OpticalAngles, T0, (0.1234567, -0.5), (1e-4, 2e-4), None, observer_state())
    assert repr(fit) == f"TrackletFit(modality=OpticalAngles, epoch={T0_DEBUG}, ra=0.123457, dec=-0.500000)"
    assert fit.range is None
    assert [fit.right_ascension_acceleration, fit.declination_acceleration, fit.right_ascension_covariance,
            fit.declination_covariance, fit.observer_acceleration] == [None] * 5
    assert fit.observer_state is not fit.observer_state
    ranged = TrackletFit(TrackletModality.Radar, T0, (0, 1), (0, 0), (1000.0, -0.5), observer_state())
    assert ranged.range == (1000.0, -0.5)
    assert (ranged.right_ascension, ranged.declination) == (0.0, 1.0)
    with pytest.raises(TypeError, match="angles"):
        TrackletFit(TrackletModality.Radar, T0, [0.1, 0.2], (0, 0), None, observer_state())
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        TrackletFit(TrackletModality.Radar, T0, (0, 0), (0, 0), (1.0, 2.0, 3.0), observer_state())
    with pytest.raises(TypeError, match="modality"):
        TrackletFit("Radar", T0, (0, 0), (0, 0), None, observer_state())


def test_hypothesis_cloud_columns_and_representations():
    cov = estimation.CovarianceMatrix([1.0] * 6, CovarianceType.Inertial(ReferenceFrame.TEME))
    positioned = elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(1.0, 2.0, 3.0), None)
    first = Hypothesis(T0, observer_state(), cov, 2.0)
    second = Hypothesis(T0 + TimeSpan.from_seconds(1.0), positioned, cov, 6.0)
    cloud = HypothesisCloud(T0, [first, second])
    assert len(cloud) == 2 and not cloud.is_empty()
    assert cloud.weights == [2.0, 6.0]
    assert cloud.epochs == [T0, T0 + TimeSpan.from_seconds(1.0)]
    assert cloud.positions == [7000.0, 0.0, 0.0, 1.0, 2.0, 3.0]
    assert cloud.velocities[:3] == [0.0, 7.5, 0.0] and all(math.isnan(v) for v in cloud.velocities[3:])
    a, b = first.covariance, first.covariance
    assert a is not b and a.matrix == b.matrix
    assert [h.weight for h in cloud.hypotheses] == [2.0, 6.0]
    assert repr(Hypothesis(T0, positioned, cov, 0.25)) == f"Hypothesis(epoch={T0_DEBUG}, weight=0.2500)"
    empty = HypothesisCloud(T0, [])
    assert (len(empty), empty.is_empty(), empty.weights, empty.positions, empty.velocities) == (0, True, [], [], [])
    assert repr(empty) == f"HypothesisCloud(epoch={T0_DEBUG}, n_hypotheses=0)"
    with pytest.raises(TypeError, match="hypotheses"):
        HypothesisCloud(T0, [first, 1.0])
    with pytest.raises(TypeError, match="hypotheses"):
        HypothesisCloud(T0, "ab")


def test_bounds_and_regions_store_what_they_are_given():
    default = ARBounds.default()
    built = ARBounds(150.0, 50000.0, 0.99)
    fields = ["perigee_altitude_min", "apogee_altitude_max", "eccentricity_max", "curvature_k_sigma"]
    assert [getattr(built, f) for f in fields] == [getattr(default, f) for f in fields] == [150.0, 50000.0, 0.99, 5.0]
    assert repr(default) == "ARBounds(perigee_altitude_min=150, apogee_altitude_max=50000, eccentricity_max=0.99)"
    assert ARBounds(150.0, 50000.0, 0.99, None).curvature_k_sigma is None
    odd = ARBounds(500.0, 100.0, 1.5, -1.0)
    assert [getattr(odd, f) for f in fields] == [500.0, 100.0, 1.5, -1.0]
    with pytest.raises(TypeError, match="eccentricity_max"):
        ARBounds(1.0, 2.0, "x")

    region = AdmissibleRegion(T0, default, [(1000.0, -1.0, 0.5)])
    assert region.particles == [(1000.0, -1.0, 0.5)] and len(region) == 1
    assert region.bounds.curvature_k_sigma == 5.0 and region.fit_epoch == T0
    empty = AdmissibleRegion(T0, default, [])
    assert (len(empty), empty.is_empty()) == (0, True)
    assert repr(empty) == f"AdmissibleRegion(fit_epoch={T0_DEBUG}, n_particles=0)"
    with pytest.raises(TypeError, match="particles"):
        AdmissibleRegion(T0, default, [[1000.0, -1.0, 0.5]])
    with pytest.raises(ValueError, match="expected tuple of length 3, but got tuple of length 2"):
        AdmissibleRegion(T0, default, [(1000.0, -1.0)])
    with pytest.raises(TypeError, match="bounds"):
        AdmissibleRegion(T0, None, [])
