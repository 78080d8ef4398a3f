"""ExtendedKalmanFilter from Python: a simulated LEO arc, the result classes, settings and errors."""
import math

import numpy as np
import pytest

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, estimation
from tarvelo.enums import CovarianceType, ReferenceFrame
from tarvelo.time import TimeSpan


def test_new_filter_reads_its_defaults():
    f = estimation.ExtendedKalmanFilter(scenario.observations(3), scenario.a_priori())
    assert (f.epoch, f.last_step, f.residuals, f.accepted_observation_ids, f.rejected_observation_ids) == \
        (None, None, [], [], [])
    assert (f.recent_normalized_nis_mean, f.recent_rejection_fraction, f.escalation_rung_count) == (None, None, 0)
    assert (f.process_noise_scale, f.consistency_window, f.analytic_jacobian) == (1.0, 100, True)
    assert (f.innovation_gate_chi_squared, f.estimate_drag, f.estimate_srp, f.adaptive_process_noise) == \
        (None, False, False, False)
    e = f.innovation_gate_escalation
    assert (e.window, e.trigger_fraction, e.inflation_factor, e.maximum_rungs) == (40, 0.8, 16.0, 4)
    for name in ("current_estimate", "covariance"):
        with pytest.raises(ValueError, match="^filter has not been run$"):
            getattr(f, name)
    with pytest.raises(ValueError, match="^a_priori must have a cartesian_state to initialize the Kalman filter$"):
        estimation.ExtendedKalmanFilter([], bodies.Satellite())
    with pytest.raises(ValueError, match="^no observations to process$"):
        estimation.ExtendedKalmanFilter([], scenario.a_priori()).solve()
    with pytest.raises(TypeError, match="observations"):
        estimation.ExtendedKalmanFilter("abc", scenario.a_priori())


def test_solve_estimates_the_orbit_and_reports_diagnostics():
    obs = scenario.observations(30, 120.0, np.random.default_rng(7))
    f = estimation.ExtendedKalmanFilter(obs, scenario.a_priori())
    result = f.solve()
    assert len(result) == 30 and len(result.steps) == 30
    final = result.final_state
    assert final.covariance.covariance_type == CovarianceType.Equinoctial
    assert len(final.state_vector) == 6
    assert result.steps[0].pre_fit_state.covariance.covariance_type == CovarianceType.Equinoctial
    assert result.accepted() == [True] * 30
    assert len(result.post_fit_states_flat()) == 180
    assert result.post_fit_states_flat()[-6:] == final.state_vector
    days = result.epochs_days()
    assert days[-1] == pytest.approx(final.epoch.days + final.epoch.nanoseconds / 8.64e13, abs=0.0)
    assert result.innovation_chi_squareds() == [s.innovation_chi_squared for s in result.steps]

    estimate = f.current_estimate
    truth = scenario.truth_satellite().get_state_at_epoch(final.epoch)
    miss = math.dist((estimate.cartesian_state.position.x, estimate.cartesian_state.position.y,
                      estimate.cartesian_state.position.z),
                     (truth.position.x, truth.position.y, truth.position.z))
    sigma = estimate.covariance.position_sigma
    assert estimate.covariance.covariance_type == CovarianceType.Inertial(ReferenceFrame.TEME)
    assert miss < 4 * sigma and sigma < 0.05
    assert f.covariance.dimension == 6
    assert len(f.residuals) == 30
    step = f.last_step
    assert (step.reason, step.accepted, len(step.innovation), len(step.kalman_gain)) == (None, True, 3, 6)
    assert len(step.innovation_covariance) == 3 and len(step.innovation_covariance[0]) == 3
    assert f.recent_normalized_nis_mean is not None and f.recent_rejection_fraction == 0.0
    assert f.get_maneuver_detection_score("site-a") is not None
    assert f.get_maneuver_detected("site-a") is False
    assert f.get_maneuver_detection_epoch("site-a") is None
    assert f.get_maneuver_detection_score("nobody") is None
    f.reset_maneuver_detector()
    assert f.get_maneuver_detection_score("site-a") is None
    # A copy, not a view: changing a returned list changes nothing stored.
    vector = final.state_vector
    vector[0] = 0.0
    assert final.state_vector[0] != 0.0


def test_process_observation_appends_and_gate_rejects():
    obs = scenario.observations(6)
    f = estimation.ExtendedKalmanFilter(obs[:5], scenario.a_priori())
    f.solve()
    outlier = obs[5].topocentric_state
    far = estimation.Observation(obs[5].sensor, type(outlier)(
        outlier.epoch, outlier.elements.with_range(outlier.elements.range + 50.0), outlier.reference_frame,
        outlier.origin_state)).with_light_time_correction(False)
    f.innovation_gate_chi_squared = 9.0
    assert f.process_observation(far) is False
    assert f.rejected_observation_ids == [far.id]
    assert f.last_step.post_fit_state.state_vector == f.last_step.pre_fit_state.state_vector
    assert len(f.solve()) == 6  # the processed observation was stored


def test_settings_clamps_and_refusals():
    f = estimation.ExtendedKalmanFilter(scenario.observations(10), scenario.a_priori())
    f.innovation_gate_escalation = estimation.InnovationGateEscalation(0, 1.5, 0.5, 0)
    e = f.innovation_gate_escalation
    assert (e.window, e.trigger_fraction, e.inflation_factor, e.maximum_rungs) == (1, 1.0, 1.0, 1)
    assert f.innovation_gate_escalation is not f.innovation_gate_escalation
    f.innovation_gate_escalation = estimation.InnovationGateEscalation(trigger_fraction=-1.0)
    assert f.innovation_gate_escalation.trigger_fraction == 0.8
    f.innovation_gate_escalation = None
    assert f.innovation_gate_escalation is None
    f.consistency_window = 0
    assert f.consistency_window == 1
    f.adaptive_process_noise = True
    f.adaptive_process_noise = False
    assert f.process_noise_scale == 1.0
    with pytest.raises(ValueError, match="^scale_min must not exceed scale_max, got scale_min 2 and scale_max 1$"):
        f.set_adaptive_process_noise_parameters(5, 2.0, 1.0, 0.1)
    with pytest.raises(ValueError, match="^scale_max must not be NaN$"):
        f.set_adaptive_process_noise_parameters(5, 1.0, float("nan"), 0.1)
    with pytest.raises(OverflowError):
        f.set_adaptive_process_noise_parameters(-1, 1.0, 2.0, 0.1)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del f.innovation_gate_chi_squared
    with pytest.raises(AttributeError):
        f.process_noise_scale = 2.0

    # A drag state needs a 7-element process noise; a flag changed under an estimate is refused.
    f.estimate_drag = True
    with pytest.raises(ValueError, match=r"^process-noise dimension 6 does not match the 7-element filter state"):
        f.solve()
    f.set_process_noise(estimation.ProcessNoise.default_cartesian_with_drag())
    f.solve()
    assert len(f.covariance.matrix) == 7
    f.estimate_drag = False
    with pytest.raises(ValueError, match=r"^the estimate has 7 elements but estimate_drag=false"):
        f.process_observation(scenario.observations(11)[10])
    f.set_process_noise(estimation.ProcessNoise.default_cartesian())
    f.solve()
    assert len(f.covariance.matrix) == 6

    renamed = scenario.a_priori().with_id("renamed")
    f.set_a_priori(renamed)
    assert f.current_estimate.id == "renamed"


def test_a_detected_manoeuvre_is_reported_after_solve_with_its_epoch():
    """A 5 m/s along-track burn between observations 12 and 13 of a 2 h arc: the monitor flags it
    at a later observation, and solve() leaves that verdict and its epoch readable."""
    burn = scenario.T0 + TimeSpan.from_seconds(12.5 * 120.0)
    before = scenario.truth_satellite().get_state_at_epoch(burn)
    v = before.velocity
    scale = 1 + 0.005 / math.sqrt(v.x ** 2 + v.y ** 2 + v.z ** 2)
    after = bodies.Satellite().with_cartesian_state(scenario.state_of(
        (before.position.x, before.position.y, before.position.z), (v.x * scale, v.y * scale, v.z * scale), burn))
    obs = scenario.observations(12) + scenario.observations(60, truth=after)[12:]
    f = estimation.ExtendedKalmanFilter(obs, scenario.a_priori())
    f.solve()
    epochs = [f.get_maneuver_detection_epoch(site) for site in ("site-a", "site-b")
              if f.get_maneuver_detected(site)]
    assert epochs, "no sensor reports the burn after solve()"
    assert 0.0 < (min(epochs) - burn).in_seconds() < 900.0
    f.reset_maneuver_detector()
    assert f.get_maneuver_detection_epoch("site-a") is None and f.get_maneuver_detected("site-a") is False
