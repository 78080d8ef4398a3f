"""Statistical honesty of the Kalman filters on a GEO radar arc: right ascension and declination
at 1e-4 rad and range at 30 m from one site, every 60 s for 24 minutes, against a prior of 2 km
and 2 m/s per axis drawn around the truth. The prior spans tens of km of semi-major axis, so a
straight update step in the filters' elements bends by more than the range noise. Over a few
seeds the average NEES of each final estimate must lie inside its two-sided 95 % chi-squared band
(scipy.stats.chi2); an own Cartesian extended filter (filterpy 2.0, R. Labbe) on the same draws
is the second opinion that the arc and its band are fair. The particle filter is held to the
two-sided 99 % band of its few seeds, and its final mean to the own filter's estimate."""
import logging
import math

import numpy as np
import pytest
from filterpy.kalman import ExtendedKalmanFilter as FilterpyEKF
from scipy.stats import chi2

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, elements, estimation
from tarvelo.enums import CovarianceType, ReferenceFrame
from tarvelo.time import TimeSpan

MU = 398600.4415
TRUTH = scenario.kepler_state(42164.2, 0.0003, math.radians(0.05), 1.0, 0.5, 0.3)
SITE_LONGITUDE = 2.0  # rad in the scenario's rotating frame, 0.2 rad east of the satellite
ANGLE_NOISE, RANGE_NOISE = 1e-4, 0.030  # rad, km
PRIOR_SIGMAS = np.array([2.0, 2.0, 2.0, 2e-3, 2e-3, 2e-3])  # km, km/s
COUNT, SPACING = 24, 60.0
PARTICLE_LOGGER = "tarvelo.estimation.particle_filter"


def vector(state):
    return np.array([state.position.x, state.position.y, state.position.z, state.velocity.x, state.velocity.y,
                     state.velocity.z])


def site_vector(epoch):
    return vector(scenario.site(SITE_LONGITUDE, epoch))[:3]


def radar(position, site):
    d = position - site
    r = float(np.linalg.norm(d))
    return np.array([math.atan2(d[1], d[0]), math.asin(d[2] / r), r])


def draw(seed):
    """The prior satellite, the observations and the site positions of one seed."""
    rng = np.random.default_rng(seed)
    truth = bodies.Satellite().with_cartesian_state(TRUTH)
    sensor = bodies.Sensor(ANGLE_NOISE).with_id("radar")
    sensor.range_noise = RANGE_NOISE
    observations, sites = [], []
    for k in range(COUNT):
        epoch = scenario.T0 + TimeSpan.from_seconds(SPACING * (k + 1))
        ra, dec, r = radar(vector(truth.get_state_at_epoch(epoch))[:3], site_vector(epoch))
        ra += rng.normal(0.0, ANGLE_NOISE / math.cos(dec))
        dec += rng.normal(0.0, ANGLE_NOISE)
        r += rng.normal(0.0, RANGE_NOISE)
        topocentric = elements.TopocentricState(epoch, elements.TopocentricElements(ra, dec).with_range(r),
                                                ReferenceFrame.TEME, scenario.site(SITE_LONGITUDE, epoch))
        observations.append(estimation.Observation(sensor, topocentric).with_light_time_correction(False))
        sites.append((epoch, site_vector(epoch), np.array([ra, dec, r])))
    offset = rng.normal(0.0, PRIOR_SIGMAS)
    x0 = vector(TRUTH) + offset
    state = scenario.state_of(x0[:3], x0[3:], scenario.T0)
    covariance = estimation.CovarianceMatrix(list(PRIOR_SIGMAS), CovarianceType.Inertial(ReferenceFrame.TEME))
    return bodies.Satellite().with_cartesian_state(state).with_covariance(covariance), observations, sites


def nees(estimate_vector, covariance, epoch):
    e = estimate_vector - vector(bodies.Satellite().with_cartesian_state(TRUTH).get_state_at_epoch(epoch))
    return float(e @ np.linalg.solve(covariance, e))


def own_cartesian_ekf(seed):
    """The NEES of filterpy's extended filter on one seed."""
    return nees(*own_cartesian_ekf_estimate(seed))


def own_cartesian_ekf_estimate(seed):
    """filterpy's extended filter in Cartesian TEME: the mean flown by the library's propagator, the
    covariance by the two-body transition to second order in the step, the radar model and its
    Jacobian written here. Returns the final mean, covariance and epoch."""
    prior, _, sites = draw(seed)
    f = FilterpyEKF(dim_x=6, dim_z=3)
    f.x = vector(prior.cartesian_state).reshape(6, 1)
    f.P = np.diag(PRIOR_SIGMAS ** 2)
    f.R = np.diag([ANGLE_NOISE ** 2, ANGLE_NOISE ** 2, RANGE_NOISE ** 2])
    epoch = scenario.T0
    for t, site, z in sites:
        dt = (t - epoch).in_seconds()
        r = f.x[:3, 0]
        gradient = -MU / np.linalg.norm(r) ** 3 * (np.eye(3) - 3 * np.outer(r, r) / (r @ r))
        phi = np.block([[np.eye(3) + 0.5 * gradient * dt ** 2, np.eye(3) * dt],
                        [gradient * dt, np.eye(3) + 0.5 * gradient * dt ** 2]])
        flown = bodies.Satellite().with_cartesian_state(scenario.state_of(f.x[:3, 0], f.x[3:, 0], epoch))
        f.x = vector(flown.get_state_at_epoch(t)).reshape(6, 1)
        f.P = phi @ f.P @ phi.T
        epoch = t

        def jacobian(x, site=site):
            h0 = radar(x[:3, 0], site)
            columns = []
            for j in range(3):
                d = np.zeros(3)
                d[j] = 1e-4
                columns.append((radar(x[:3, 0] + d, site) - h0) / 1e-4)
            return np.hstack([np.array(columns).T, np.zeros((3, 3))])

        def residual(a, b):
            d = np.subtract(a, b)
            d[0] = (d[0] + math.pi) % (2 * math.pi) - math.pi
            return d

        f.update(z.reshape(3, 1), jacobian, lambda x, site=site: radar(x[:3, 0], site).reshape(3, 1),
                 residual=residual)
    return f.x[:, 0], f.P, epoch


def library_filter(kind, seed):
    prior, observations, _ = draw(seed)
    make = {"extended": estimation.ExtendedKalmanFilter, "unscented": estimation.UnscentedKalmanFilter,
            "unscented, fixed-lag smoothed": estimation.UnscentedKalmanFilter,
            "ensemble": estimation.EnsembleKalmanFilter}[kind]
    f = make(observations, prior)
    f.set_process_noise(estimation.ProcessNoise.cartesian([0.0, 0.0, 0.0], []))
    if kind == "unscented":
        f.smoothing_lag = TimeSpan(0, 0)
    if kind == "ensemble":
        # 100 members leave the sample covariance's own noise in the NEES (about 8 over 24 seeds).
        f.seed = seed
        f.ensemble_size = 200
    f.solve()
    estimate = f.current_estimate
    return nees(vector(estimate.cartesian_state), np.array(estimate.covariance.matrix),
                estimate.cartesian_state.epoch)


@pytest.mark.parametrize("kind, seeds", [
    ("own Cartesian (filterpy)", 12),
    ("extended", 12),
    ("unscented", 12),
    ("unscented, fixed-lag smoothed", 12),
    ("ensemble", 12),
])
def test_average_nees_on_a_geo_radar_arc_lies_in_its_band(kind, seeds):
    values = [own_cartesian_ekf(2000 + s) if kind.startswith("own") else library_filter(kind, 2000 + s)
              for s in range(seeds)]
    low, high = chi2.ppf([0.025, 0.975], seeds * 6) / seeds
    assert low < np.mean(values) < high, (kind, np.mean(values), low, high, np.round(values, 1))


def particle_warnings(caplog):
    return [m for name, level, m in caplog.record_tuples if name == PARTICLE_LOGGER and level == logging.WARNING]


def test_particle_cloud_covers_its_error_on_a_geo_radar_arc(caplog):
    """Each observation's likelihood is tempered over several resamplings and must count once in
    all; the cloud is jittered at each resampling where it is flat. A prior of 2 m/s spans tens of
    km of semi-major axis, a thin curved shell in elements about the surface the 30 m range picks
    out: jittered in elements, particles were thrown off it, each update kept the few that landed
    back, and the cloud's mean wandered from the posterior (its Mahalanobis distance from the own
    filter's estimate 9 to 423 on these seeds, mean NEES 15 over 24 seeds) while its spread stayed
    small. Jittered in Cartesian coordinates, the cloud's mean lies within a small fraction of the
    own filter's covariance of its estimate, and the mean NEES of both lies in the two-sided 99 %
    band of these seeds."""
    caplog.set_level(logging.WARNING, logger=PARTICLE_LOGGER)
    seeds = range(2000, 2004)
    values, reference, distances = [], [], []
    for seed in seeds:
        prior, observations, _ = draw(seed)
        f = estimation.ParticleFilter(observations, prior)
        f.seed = seed
        f.set_process_noise(estimation.ProcessNoise.cartesian([0.0, 0.0, 0.0], []))
        estimate = f.solve()
        x = vector(estimate.cartesian_state)
        epoch = estimate.cartesian_state.epoch
        values.append(nees(x, np.array(estimate.covariance.matrix), epoch))
        own_x, own_p, own_epoch = own_cartesian_ekf_estimate(seed)
        assert (own_epoch - epoch).in_seconds() == 0.0
        reference.append(nees(own_x, own_p, own_epoch))
        distances.append(float((x - own_x) @ np.linalg.solve(own_p, x - own_x)))
    low, high = chi2.ppf([0.005, 0.995], 6 * len(seeds)) / len(seeds)
    assert low < np.mean(reference) < high, np.round(reference, 1)
    assert low < np.mean(values) < high, np.round(values, 1)
    # Closer to the own filter's estimate than that estimate is, on average, to the truth.
    assert max(distances) < 6.0, np.round(distances, 2)
    # Its innovations are consistent with its spread, so nothing is said about it.
    assert particle_warnings(caplog) == []


def test_an_over_confident_particle_cloud_widens_to_its_innovations_and_says_so(caplog):
    """A prior that claims 1 m and 1 mm/s per axis while it lies about 2 km off, 200 particles and
    8 observations: the cloud cannot move kilometres without process noise. It used to return its
    own spread, metres against kilometres of error (NEES 6e6 to 4e8 on these seeds), with no word.
    The forecast cloud's mean innovations now judge it: their mean NIS/m under its own innovation
    spread plus R lies far beyond the chi-squared band, a warning names the filter and that
    evidence, and the returned covariance is scaled until the innovations are consistent with it.
    That scale covers what the innovations see, not every direction of the error, so the NEES is
    bounded loosely (tens to thousands on these seeds)."""
    caplog.set_level(logging.WARNING, logger=PARTICLE_LOGGER)
    claimed = estimation.CovarianceMatrix([1e-3] * 3 + [1e-6] * 3, CovarianceType.Inertial(ReferenceFrame.TEME))
    values, nis = [], []
    for seed in range(2000, 2004):
        prior, observations, _ = draw(seed)
        f = estimation.ParticleFilter(observations[:8], prior.with_covariance(claimed))
        f.seed = seed
        f.num_particles = 200
        f.set_process_noise(estimation.ProcessNoise.cartesian([0.0, 0.0, 0.0], []))
        estimate = f.solve()
        values.append(nees(vector(estimate.cartesian_state), np.array(estimate.covariance.matrix),
                           estimate.cartesian_state.epoch))
        nis.append(f.recent_normalized_nis_mean)
    assert min(nis) > chi2.ppf(0.999, 8 * 3) / (8 * 3), nis
    warnings = particle_warnings(caplog)
    assert len(warnings) == 4, warnings
    for text, value in zip(warnings, nis):
        assert text.startswith(f"particle filter: the cloud is over-confident: the mean NIS/m of its last 8 "
                               f"innovations is {value!r}, beyond "), text
    assert max(values) < 1e4, np.round(values, 1)
