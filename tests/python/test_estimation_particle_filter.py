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
