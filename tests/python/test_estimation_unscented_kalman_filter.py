"""UnscentedKalmanFilter from Python: a simulated LEO arc, the fixed-lag estimate and its cache,
smoothing, priming with past observations, and the settings."""
import math

import numpy as np
import pytest

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, estimation
from tarvelo.enums import CovarianceType, ReferenceFrame
from tarvelo.time import TimeSpan


def position(state):
    return np.array([state.position.x, state.position.y, state.position.z])


def test_defaults_and_sigma_parameters():
    f = estimation.UnscentedKalmanFilter(scenario.observations(3), scenario.a_priori())
    lag = f.smoothing_lag
    assert lag.in_seconds() == 5 * 86400.0
    p = f.get_sigma_parameters()
    assert (p.alpha, p.beta, p.kappa) == (1e-3, 2.0, 0.0)
    assert (f.measurement_noise_scale, f.robust_huber_threshold, f.skip_failed_updates) == (1.0, None, False)
    assert (f.epoch, f.last_step, f.residuals) == (None, None, [])
    for name in ("current_estimate", "covariance"):
        with pytest.raises(ValueError, match="^filter has not been run$"):
            getattr(f, name)
    with pytest.raises(ValueError, match="^cannot smooth: the filter has processed no observations$"):
        f.smooth()
    f.inflate_covariance(4.0)  # nothing to inflate yet
    odd = estimation.SigmaPointParameters(alpha=-1.0)
    assert (odd.alpha, odd.beta, odd.kappa) == (-1.0, 2.0, 0.0)
    f.set_sigma_parameters(estimation.SigmaPointParameters(1.0, 0.0, 0.0))
    assert f.get_sigma_parameters().alpha == 1.0
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del f.smoothing_lag
    with pytest.raises(TypeError, match="params"):
        f.set_sigma_parameters(None)


def test_solve_smooth_and_fixed_lag_estimate():
    obs = scenario.observations(30, 120.0, np.random.default_rng(11))
    f = estimation.UnscentedKalmanFilter(obs, scenario.a_priori())
    result = f.solve()
    assert result.accepted() == [True] * 30
    truth = scenario.truth_satellite()
    last = result.final_state
    smoothed = f.current_estimate  # the arc is shorter than the lag: smoothed from the first step
    assert smoothed.cartesian_state.epoch == last.epoch
    miss = np.linalg.norm(position(smoothed.cartesian_state) - position(truth.get_state_at_epoch(last.epoch)))
    assert miss < 4 * smoothed.covariance.position_sigma
    cov = f.covariance
    assert cov.covariance_type == CovarianceType.Equinoctial and cov.matrix == f.covariance.matrix
    # With the lag off the reports are the forward filter's.
    f.smoothing_lag = TimeSpan(0, 0)
    forward = f.covariance.matrix
    p = last.covariance.matrix
    assert forward == [[0.5 * (p[i][j] + p[j][i]) for j in range(6)] for i in range(6)]
    states = f.smooth()
    assert len(states) == 30
    assert states[-1].cartesian_state.epoch == last.epoch
    first_truth = truth.get_state_at_epoch(states[0].cartesian_state.epoch)
    assert np.linalg.norm(position(states[0].cartesian_state) - position(first_truth)) < \
        4 * states[0].covariance.position_sigma
    residuals = f.smoothed_residuals()
    assert len(residuals) == 30
    assert len(f.residuals) == 30


def test_process_observation_priming_and_count_mismatch():
    obs = scenario.observations(8)
    f = estimation.UnscentedKalmanFilter(obs[4:], scenario.a_priori())
    assert f.process_observation(obs[4]) is True
    with pytest.raises(ValueError, match="^smoothed-state count 1 does not match observation count 5$"):
        f.smoothed_residuals()
    # Priming: the seed is at the scenario start, so only observations at or before it count.
    late_seed = scenario.truth_satellite().get_state_at_epoch(obs[3].topocentric_state.epoch)
    primed_source = estimation.UnscentedKalmanFilter(obs[4:], bodies.Satellite().with_cartesian_state(late_seed))
    primed = primed_source.with_a_priori_observations(list(reversed(obs)))
    assert len(primed.accepted_observation_ids) == 4  # obs[0] .. obs[3], in epoch order
    assert primed.accepted_observation_ids == [o.id for o in obs[:4]]
    assert primed_source.last_step is None  # the source is untouched
    none = primed_source.with_a_priori_observations([])
    assert none.last_step is None


@pytest.mark.parametrize("factor, text", [
    (1e308, "^factor 1e308 overflows the covariance; the filter is unchanged$"),
    # Finite products past an orbit: the next predict would find a mean-longitude sigma above pi.
    (1e10, "^factor 1e10 inflates the covariance past what an orbit allows .*; the filter is unchanged$"),
    (1e20, "^factor 1e20 inflates the covariance past what an orbit allows"),
    (1e200, "^factor 1e200 inflates the covariance past what an orbit allows"),
])
def test_inflate_covariance_refuses_a_factor_that_leaves_no_usable_covariance(factor, text):
    obs = scenario.observations(2)
    f = estimation.UnscentedKalmanFilter(obs, scenario.a_priori())
    assert f.process_observation(obs[0]) is True
    before = f.covariance.matrix
    with pytest.raises(ValueError, match=text):
        f.inflate_covariance(factor)
    assert f.covariance.matrix == before
    assert f.process_observation(obs[1]) is True
    f.inflate_covariance(4.0)
    assert all(math.isfinite(x) for row in f.covariance.matrix for x in row)


def test_settings_and_robust_weighting():
    f = estimation.UnscentedKalmanFilter(scenario.observations(10), scenario.a_priori())
    f.innovation_gate_escalation = estimation.InnovationGateEscalation(0, 0.0, 0.5, 0)
    e = f.innovation_gate_escalation
    assert (e.window, e.trigger_fraction, e.inflation_factor, e.maximum_rungs) == (1, 0.8, 1.0, 1)
    f.adaptive_process_noise = True
    assert f.measurement_noise_scale == 1.0
    f.set_adaptive_process_noise_parameters(0, 1.0, 10.0, 0.5)
    f.robust_huber_threshold = 1.0
    f.skip_failed_updates = True
    assert f.solve() is not None
    assert f.get_maneuver_detected("unknown") is False
