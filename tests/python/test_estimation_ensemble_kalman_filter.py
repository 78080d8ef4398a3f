"""EnsembleKalmanFilter from Python: a simulated LEO arc, seeded reproducibility across worker
counts, settings and errors."""
import json
from pathlib import Path

import numpy as np
import pytest

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, estimation
from tarvelo.enums import CovarianceType, ReferenceFrame
from tarvelo.time import TimeSpan


def test_defaults_settings_and_errors():
    f = estimation.EnsembleKalmanFilter(scenario.observations(3), scenario.a_priori())
    assert (f.ensemble_size, f.seed, f.inflation, f.epoch) == (100, 5003019001474147684, 1.0, None)
    assert (f.last_update_accepted, f.last_innovation_chi_squared, f.last_measurement_dimension) == (None, None, None)
    f.ensemble_size = 1
    f.inflation = 0.5
    assert (f.ensemble_size, f.inflation) == (2, 1.0)
    with pytest.raises(ValueError, match="^ensemble_size must be at most 100000, got 1000000000000$"):
        f.ensemble_size = 10**12
    assert f.ensemble_size == 2
    with pytest.raises(OverflowError):
        f.ensemble_size = -1
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del f.seed
    for name in ("current_estimate", "covariance"):
        with pytest.raises(ValueError, match="^filter has not processed any observation$"):
            getattr(f, name)
    with pytest.raises(ValueError, match="^a_priori must have a cartesian_state to initialize the Kalman filter$"):
        estimation.EnsembleKalmanFilter([], bodies.Satellite())
    with pytest.raises(ValueError, match="^no observations to process$"):
        estimation.EnsembleKalmanFilter([], scenario.a_priori()).solve()
    target = scenario.T0 + TimeSpan.from_seconds(60.0)
    f.advance_to_epoch(target)
    assert f.epoch == target and f.covariance.covariance_type == CovarianceType.Inertial(ReferenceFrame.TEME)
    assert f.accepted_observation_ids == [] and f.last_update_accepted is None


def test_an_overflowing_inflation_refuses_the_forecast():
    f = estimation.EnsembleKalmanFilter(scenario.observations(3), scenario.a_priori())
    f.ensemble_size = 20
    first = scenario.T0 + TimeSpan.from_seconds(60.0)
    f.advance_to_epoch(first)
    before = f.covariance.matrix
    f.inflation = 1e308
    with pytest.raises(ValueError, match="^inflation 1e308 overflows the forecast ensemble$"):
        f.advance_to_epoch(scenario.T0 + TimeSpan.from_seconds(120.0))
    assert (f.epoch, f.covariance.matrix) == (first, before)


def test_solve_estimates_the_orbit_and_gates():
    obs = scenario.observations(12, 120.0, np.random.default_rng(5))
    f = estimation.EnsembleKalmanFilter(obs, scenario.a_priori())
    f.ensemble_size = 40
    estimate = f.solve()
    truth = scenario.truth_satellite().get_state_at_epoch(estimate.cartesian_state.epoch)
    miss = np.linalg.norm(np.subtract(
        (estimate.cartesian_state.position.x, estimate.cartesian_state.position.y, estimate.cartesian_state.position.z),
        (truth.position.x, truth.position.y, truth.position.z)))
    assert miss < 5 * estimate.covariance.position_sigma < 1.0
    assert len(f.accepted_observation_ids) == 12 and f.last_measurement_dimension == 3
    again = f.solve()
    assert again.cartesian_state.position.x == estimate.cartesian_state.position.x
    f.set_innovation_gate_chi_squared(0.0)
    late = scenario.observations(13)[12]
    assert f.process_observation(late) is False
    assert f.rejected_observation_ids == [late.id]
    assert f.last_innovation_chi_squared > 0.0
    f.set_innovation_gate_chi_squared(None)
    f.set_measurement_noise_scale(2.0)
    f.set_process_noise(estimation.ProcessNoise.default_cartesian_with_drag())
    with pytest.raises(ValueError, match="^process-noise dimension 7 does not match the 6-element filter state$"):
        f.solve()


def test_seeded_results_do_not_depend_on_the_worker_count(run_fresh):
    # Both sampling filters: every draw is made on the calling thread from seeded streams.
    code = """
        import json, sys
        sys.path.insert(0, {tests!r})
        import tarvelo
        tarvelo.set_thread_count({threads})
        import _filter_scenario as scenario
        from tarvelo import estimation
        out = []
        for cls, size in ((estimation.EnsembleKalmanFilter, "ensemble_size"), (estimation.ParticleFilter, "num_particles")):
            f = cls(scenario.observations(4), scenario.a_priori(0.05, 5e-5, (0.1, 0.1, 0.1, 1e-4, 1e-4, 1e-4)))
            setattr(f, size, 16)
            s = f.solve().cartesian_state.position
            out.append([s.x, s.y, s.z])
        print(json.dumps(out))
    """
    tests = str(Path(__file__).resolve().parent)  # the data directory comes with the environment
    one = json.loads(run_fresh(code.format(tests=tests, threads=1)))
    four = json.loads(run_fresh(code.format(tests=tests, threads=4)))
    assert one == four
