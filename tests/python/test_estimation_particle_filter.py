"""ParticleFilter from Python: a simulated LEO arc, the strategy setting, bounds and errors."""
import numpy as np
import pytest

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, estimation
from tarvelo.enums import CovarianceType, ReferenceFrame, ResamplingStrategy
from tarvelo.time import TimeSpan


def tight_prior():
    return scenario.a_priori(0.05, 5e-5, (0.1, 0.1, 0.1, 1e-4, 1e-4, 1e-4))


def test_defaults_settings_and_errors():
    f = estimation.ParticleFilter(scenario.observations(3), tight_prior())
    assert (f.num_particles, f.seed, f.resampling_strategy) == (1000, 5792036439498454130, "Systematic")
    assert (f.epoch, f.effective_sample_size, f.accepted_observation_ids) == (None, None, [])
    f.num_particles = 1
    assert f.num_particles == 2
    with pytest.raises(ValueError, match="^num_particles must be at most 1000000, got 1000000000000$"):
        f.num_particles = 10**12
    assert f.num_particles == 2
    f.resampling_strategy = "MULTINOMIAL"
    assert f.resampling_strategy == "Multinomial"
    f.resampling_strategy = ResamplingStrategy.Systematic
    assert f.resampling_strategy == "Systematic"
    with pytest.raises(ValueError, match="^unknown resampling strategy ' systematic'; expected"):
        f.resampling_strategy = " systematic"
    with pytest.raises(ValueError, match="^unknown resampling strategy 'xyz'"):
        f.resampling_strategy = "XYZ"
    with pytest.raises(TypeError, match="^resampling strategy must be a ResamplingStrategy"):
        f.resampling_strategy = 3
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del f.num_particles
    for name in ("current_estimate", "covariance"):
        with pytest.raises(ValueError, match="^filter has not processed any observation$"):
            getattr(f, name)
    with pytest.raises(ValueError, match="^a_priori must have a cartesian_state to initialize the particle filter$"):
        estimation.ParticleFilter([], bodies.Satellite())
    f.num_particles = 50
    f.advance_to_epoch(scenario.T0 + TimeSpan.from_seconds(60.0))
    assert f.effective_sample_size == pytest.approx(50.0)
    assert f.covariance.covariance_type == CovarianceType.Inertial(ReferenceFrame.TEME)


def test_solve_tracks_the_arc():
    obs = scenario.observations(8, 120.0, np.random.default_rng(3))
    f = estimation.ParticleFilter(obs, tight_prior())
    f.num_particles = 200
    estimate = f.solve()
    truth = scenario.truth_satellite().get_state_at_epoch(estimate.cartesian_state.epoch)
    miss = np.linalg.norm(np.subtract(
        (estimate.cartesian_state.position.x, estimate.cartesian_state.position.y, estimate.cartesian_state.position.z),
        (truth.position.x, truth.position.y, truth.position.z)))
    assert miss < 5 * estimate.covariance.position_sigma
    assert len(f.accepted_observation_ids) == 8
    assert f.solve().cartesian_state.position.x == estimate.cartesian_state.position.x
    f.set_innovation_gate_chi_squared(-1.0)  # a negative gate rejects everything
    late = scenario.observations(9)[8]
    assert f.process_observation(late) is False
    assert f.rejected_observation_ids == [late.id]
    f.set_innovation_gate_chi_squared(None)
    f.set_measurement_noise_scale(2.0)
    f.set_process_noise(estimation.ProcessNoise.default_cartesian_with_drag())
    with pytest.raises(ValueError, match="^process-noise dimension 7 does not match the 6-element filter state$"):
        f.solve()


def test_the_cloud_covers_its_error_on_a_geo_radar_arc():
    """Range at 30 m and angles at 1e-4 rad from one site every 60 s for 24 minutes against a
    prior of 2 km and 2 m/s per axis drawn around the truth: each observation's likelihood is
    tempered over several resamplings, and it must count once in all. Counted again at every
    resampling, the cloud shrank to a tenth of its error and beyond (mean NEES above 100 on these
    seeds, 1e4 with 300 particles). With 1000 particles the mean NEES stays within a few times
    its expectation of 6 (about 15 on these seeds; the Bayes band is not reached by the cloud)."""
    import math
    from scipy.stats import chi2
    from tarvelo import elements

    truth_state = scenario.kepler_state(42164.2, 0.0003, math.radians(0.05), 1.0, 0.5, 0.3)
    truth = bodies.Satellite().with_cartesian_state(truth_state)
    sigmas = np.array([2.0, 2.0, 2.0, 2e-3, 2e-3, 2e-3])

    def vector(s):
        return np.array([s.position.x, s.position.y, s.position.z, s.velocity.x, s.velocity.y, s.velocity.z])

    values = []
    for seed in range(2000, 2004):
        rng = np.random.default_rng(seed)
        sensor = bodies.Sensor(1e-4).with_id("radar")
        sensor.range_noise = 0.030
        observations = []
        for k in range(24):
            epoch = scenario.T0 + TimeSpan.from_seconds(60.0 * (k + 1))
            origin = scenario.site(2.0, epoch)
            d = vector(truth.get_state_at_epoch(epoch))[:3] - vector(origin)[:3]
            r = float(np.linalg.norm(d))
            ra = math.atan2(d[1], d[0]) + rng.normal(0.0, 1e-4 / math.cos(math.asin(d[2] / r)))
            dec = math.asin(d[2] / r) + rng.normal(0.0, 1e-4)
            topocentric = elements.TopocentricState(
                epoch, elements.TopocentricElements(ra, dec).with_range(r + rng.normal(0.0, 0.030)),
                ReferenceFrame.TEME, origin)
            observations.append(estimation.Observation(sensor, topocentric).with_light_time_correction(False))
        x0 = vector(truth_state) + rng.normal(0.0, sigmas)
        prior = bodies.Satellite().with_cartesian_state(scenario.state_of(x0[:3], x0[3:], scenario.T0)).with_covariance(
            estimation.CovarianceMatrix(list(sigmas), CovarianceType.Inertial(ReferenceFrame.TEME)))
        f = estimation.ParticleFilter(observations, prior)
        f.seed = seed
        f.set_process_noise(estimation.ProcessNoise.cartesian([0.0, 0.0, 0.0], []))
        estimate = f.solve()
        e = vector(estimate.cartesian_state) - vector(truth.get_state_at_epoch(estimate.cartesian_state.epoch))
        values.append(float(e @ np.linalg.solve(np.array(estimate.covariance.matrix), e)))
    assert np.mean(values) < 4 * chi2.ppf(0.975, 6 * len(values)) / len(values), np.round(values, 1)
