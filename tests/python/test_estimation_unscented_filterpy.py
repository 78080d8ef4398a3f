"""The unscented filter on a LEO arc against filterpy's UnscentedKalmanFilter (R. Labbe,
filterpy 2.0) driven by the library's own propagation and measurement: range, right ascension
and declination from two sites every 300 s, so every sigma point is propagated. filterpy starts
from the library's first post-fit state and runs the same Q (zero) and R, the mean longitude and
right ascension as angles, and the cloud drawn again from the predicted moments before each
update, as the library does; every later step must agree (alpha = 1, see TOLERANCE)."""
import math

import numpy as np
import pytest
from filterpy.kalman import MerweScaledSigmaPoints
from filterpy.kalman import UnscentedKalmanFilter as FilterpyUKF

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import estimation
from tarvelo.elements import EquinoctialElements
from tarvelo.enums import ReferenceFrame

MU = 398600.4415  # EGM96, the filters' element conversions
TWO_PI = 2 * math.pi


def wrap(angle):
    return (angle + math.pi) % TWO_PI - math.pi


def to_cartesian(x, epoch):
    return EquinoctialElements(*x).to_keplerian().to_cartesian(epoch, ReferenceFrame.TEME, MU)


def to_elements(state):
    e = state.to_keplerian(MU).to_equinoctial()
    return np.array([e.semi_major_axis, e.af, e.ag, e.chi, e.psi, e.mean_longitude])


def residual_x(a, b):
    d = np.subtract(a, b)
    d[5] = wrap(d[5])
    return d


def residual_z(a, b):
    d = np.subtract(a, b)
    d[0] = wrap(d[0])
    return d


def x_mean(sigmas, wm):
    # About point 0, L on the circle: the weights reach 1/alpha^2.
    mean = sigmas[0] + sum(w * residual_x(s, sigmas[0]) for w, s in zip(wm[1:], sigmas[1:]))
    mean[5] %= TWO_PI
    return mean


def z_mean(sigmas, wm):
    mean = sigmas[0] + sum(w * (s - sigmas[0]) for w, s in zip(wm[1:], sigmas[1:]))
    turned = sigmas[:, 0] - sigmas[0, 0]
    mean[0] = wrap(sigmas[0, 0] + math.atan2(wm @ np.sin(turned), wm @ np.cos(turned)))
    return mean


def run(alpha):
    observations = scenario.observations(6, 300.0, np.random.default_rng(7))
    prior = scenario.a_priori()
    f = estimation.UnscentedKalmanFilter(observations, prior)
    f.set_process_noise(estimation.ProcessNoise.cartesian([0.0, 0.0, 0.0], []))
    f.set_sigma_parameters(estimation.SigmaPointParameters(alpha, 2.0, 0.0))
    steps = f.solve().steps

    def fx(x, dt, t0, t1):
        return to_elements(prior.with_cartesian_state(to_cartesian(x, t0)).get_state_at_epoch(t1))

    def hx(x, observation):
        r = observation.get_residual(prior.with_cartesian_state(to_cartesian(x, observation.epoch)))
        topo = observation.topocentric_state.elements
        return np.array([topo.right_ascension - r.right_ascension, topo.declination - r.declination,
                         topo.range - r.range])

    points = MerweScaledSigmaPoints(6, alpha=alpha, beta=2.0, kappa=0.0, subtract=residual_x)
    ukf = FilterpyUKF(dim_x=6, dim_z=3, dt=1.0, hx=hx, fx=fx, points=points, x_mean_fn=x_mean, z_mean_fn=z_mean,
                      residual_x=residual_x, residual_z=residual_z)
    ukf.Q = np.zeros((6, 6))
    first = steps[0].post_fit_state
    ukf.x, ukf.P = np.array(first.state_vector), np.array(first.covariance.matrix)
    records = []
    for k in range(1, len(steps)):
        o = observations[k]
        t0, t1 = steps[k - 1].post_fit_state.epoch, o.epoch
        ukf.predict(dt=(t1 - t0).in_seconds(), t0=t0, t1=t1)
        predicted = (ukf.x.copy(), ukf.P.copy())
        ukf.sigmas_f = points.sigma_points(ukf.x, ukf.P)
        topo = o.topocentric_state.elements
        z = np.array([topo.right_ascension, topo.declination, topo.range])
        h = max(abs(math.cos(topo.declination)), 1e-6)
        r = np.diag([(scenario.ANGULAR_NOISE / h) ** 2, scenario.ANGULAR_NOISE ** 2, scenario.RANGE_NOISE ** 2])
        ukf.update(z, R=r, observation=o)
        records.append((steps[k], predicted, ukf.y.copy(), ukf.S.copy(), ukf.K.copy(), ukf.x.copy(), ukf.P.copy()))
    return records


# The filters hold whole states (a near 6900 km) and form every sigma point as one, so each
# deviation carries rounding of ulp(x) / sigma, about 1e-8 of sigma once the arc has shrunk the
# covariance; both filters round alike but not identically. Hence agreement within 1e-6 of each
# element's sigma at alpha = 1. At the default alpha = 1e-3 the same rounding is multiplied by
# 1/alpha^2 in the moments and the two filters part by up to 0.2 sigma within five steps, so that
# comparison says nothing about the algebra and is not made.
TOLERANCE = 1e-6


def test_unscented_filter_equals_filterpy_on_a_leo_arc():
    records = run(1.0)
    assert len(records) == 5
    for step, (x_pre, p_pre), y, s, k, x_post, p_post in records:
        def close(got, want, scale, what):
            got, want = np.array(got), np.array(want)
            assert np.all(np.abs(got - want) <= TOLERANCE * scale), (what, np.max(np.abs(got - want) / scale))

        sigma_pre, sigma_post, sigma_z = (np.sqrt(np.diag(p_pre)), np.sqrt(np.diag(p_post)), np.sqrt(np.diag(s)))
        close(residual_x(step.pre_fit_state.state_vector, x_pre), 0.0, sigma_pre, "predicted x")
        close(step.pre_fit_state.covariance.matrix, p_pre, np.outer(sigma_pre, sigma_pre), "predicted P")
        close(step.innovation, y, sigma_z, "innovation")
        close(step.innovation_covariance, s, np.outer(sigma_z, sigma_z), "S")
        close(step.kalman_gain, k, np.outer(sigma_pre, 1 / sigma_z), "gain")
        close(residual_x(step.post_fit_state.state_vector, x_post), 0.0, sigma_post, "updated x")
        close(step.post_fit_state.covariance.matrix, p_post, np.outer(sigma_post, sigma_post), "updated P")
        assert step.innovation_chi_squared == pytest.approx(float(y @ np.linalg.solve(s, y)), abs=TOLERANCE)
