"""Statistical honesty of the extended and unscented filters: over 50 seeded Monte Carlo runs on the simulated
LEO arc, the average NEES of the final estimate and the average NIS of the innovations lie
inside their two-sided 95 % chi-squared bands (scipy.stats.chi2)."""
import math

import numpy as np
import pytest
from scipy.stats import chi2

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, estimation
from tarvelo.enums import CovarianceType, ReferenceFrame
from tarvelo.time import TimeSpan

RUNS = 50
OBSERVATIONS = 12
PRIOR_SIGMAS = np.array([0.5, 0.5, 0.5, 5e-4, 5e-4, 5e-4])


@pytest.mark.parametrize("filter_class", [estimation.ExtendedKalmanFilter, estimation.UnscentedKalmanFilter])
def test_average_nees_and_nis_lie_in_their_chi_squared_bands(filter_class):
    rng = np.random.default_rng(20261214)
    truth_final = None
    nees, nis = [], []
    for _ in range(RUNS):
        offset = rng.normal(0.0, PRIOR_SIGMAS)
        p, v = scenario.TRUTH_STATE.position, scenario.TRUTH_STATE.velocity
        state = scenario.state_of((p.x + offset[0], p.y + offset[1], p.z + offset[2]),
                                  (v.x + offset[3], v.y + offset[4], v.z + offset[5]), scenario.T0)
        cov = estimation.CovarianceMatrix(list(PRIOR_SIGMAS), CovarianceType.Inertial(ReferenceFrame.TEME))
        prior = bodies.Satellite().with_cartesian_state(state).with_covariance(cov)
        f = filter_class(scenario.observations(OBSERVATIONS, 120.0, rng), prior)
        f.set_process_noise(estimation.ProcessNoise.cartesian([0.0, 0.0, 0.0], []))
        if filter_class is estimation.UnscentedKalmanFilter:
            f.smoothing_lag = TimeSpan(0, 0)  # the forward estimate, like the extended filter's
        result = f.solve()
        nis.extend(result.innovation_chi_squareds())
        estimate = f.current_estimate
        if truth_final is None:
            truth_final = scenario.truth_satellite().get_state_at_epoch(estimate.cartesian_state.epoch)
        e = np.subtract(
            [estimate.cartesian_state.position.x, estimate.cartesian_state.position.y,
             estimate.cartesian_state.position.z, estimate.cartesian_state.velocity.x,
             estimate.cartesian_state.velocity.y, estimate.cartesian_state.velocity.z],
            [truth_final.position.x, truth_final.position.y, truth_final.position.z, truth_final.velocity.x,
             truth_final.velocity.y, truth_final.velocity.z])
        nees.append(float(e @ np.linalg.solve(np.array(estimate.covariance.matrix), e)))
    low, high = chi2.ppf([0.025, 0.975], RUNS * 6) / RUNS
    assert low < np.mean(nees) < high, (np.mean(nees), low, high)
    count = len(nis)
    low, high = chi2.ppf([0.025, 0.975], count * 3) / count
    assert low < np.mean(nis) < high, (np.mean(nis), low, high)
    assert math.isfinite(np.mean(nis))
