"""AdaptiveOrbitEstimator from Python: construction and tuning, the observation ladder on a
simulated LEO arc, recovery from an unmodelled manoeuvre, and the back-propagation consistency of
the past arc."""
import math

import numpy as np
import pytest

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, estimation
from tarvelo.enums import EstimationFilterMode
from tarvelo.time import TimeSpan

DELTA_V = 0.005  # km/s


def test_new_estimator_and_its_tuning():
    e = estimation.AdaptiveOrbitEstimator(scenario.a_priori(), [])
    assert e.mode == EstimationFilterMode.Nominal
    assert (e.has_converged, e.consecutive_rejections, e.a_priori_observation_count) == (False, 0, 0)
    assert (e.epoch, e.last_step, e.last_recovery_strategy, e.last_recovery_observations_recovered) == (None,) * 4
    assert (e.recovery_trigger, e.escalation_rejections, e.promotion_accepts) == (5, 5, 3)
    assert (e.inflation_factor, e.plausibility_gate, e.maximum_candidate_delta_v) == (4.0, 100.0, 0.5)
    assert e.maximum_failing_inflations == 4
    assert e.minimum_trigger_span.in_seconds() == e.minimum_heavy_retry_span.in_seconds() == 0.0
    with pytest.raises(ValueError, match="^filter has not been run$"):
        e.current_estimate
    assert e.back_propagation_residuals() == [] and e.back_propagation_clos_rms is None

    for name, value, stored in [("recovery_trigger", 0, 1), ("escalation_rejections", 0, 1),
                                ("promotion_accepts", 0, 1), ("inflation_factor", 0.5, 1.0),
                                ("inflation_factor", math.nan, 1.0), ("plausibility_gate", -3.0, 0.0),
                                ("plausibility_gate", math.nan, 0.0), ("maximum_candidate_delta_v", math.nan, 0.0),
                                ("maximum_candidate_delta_v", 0.25, 0.25), ("maximum_failing_inflations", 0, 0)]:
        setattr(e, name, value)
        assert getattr(e, name) == stored, name
    for name in ("minimum_trigger_span", "minimum_heavy_retry_span"):
        setattr(e, name, TimeSpan.from_seconds(-60.0))
        assert getattr(e, name).in_seconds() == 0.0
        setattr(e, name, TimeSpan.from_seconds(60.0))
        assert getattr(e, name).in_seconds() == pytest.approx(60.0)
    with pytest.raises(OverflowError):
        e.recovery_trigger = -1
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del e.inflation_factor
    with pytest.raises(TypeError, match="argument 'lag'"):
        e.set_smoothing_lag(5.0)

    with pytest.raises(ValueError, match="^a_priori must have a cartesian_state to initialize the Kalman filter$"):
        estimation.AdaptiveOrbitEstimator(bodies.Satellite(), [])
    with pytest.raises(TypeError, match="argument 'a_priori_observations'"):
        estimation.AdaptiveOrbitEstimator(scenario.a_priori(), "obs")


def test_rejection_run_climbs_the_ladder_and_accepts_promote_back():
    obs = scenario.observations(24)
    e = estimation.AdaptiveOrbitEstimator(scenario.a_priori(), [])
    e.set_innovation_gate_chi_squared(16.27)
    assert [e.process_observation(o) for o in obs[:6]] == [True] * 6
    assert e.has_converged and e.epoch == obs[5].epoch
    assert e.last_step.accepted and e.last_step.observation_id == obs[5].id

    e.set_innovation_gate_chi_squared(0.0)  # every later observation is rejected
    modes = []
    for o in obs[6:18]:
        assert e.process_observation(o) is False
        modes.append(e.mode)
    nominal, recovering, failing = (EstimationFilterMode.Nominal, EstimationFilterMode.Recovering,
                                    EstimationFilterMode.Failing)
    assert modes == [nominal] * 4 + [recovering] * 5 + [failing] * 3
    assert e.consecutive_rejections == 12

    e.set_innovation_gate_chi_squared(None)
    assert [e.process_observation(o) for o in obs[18:21]] == [True] * 3
    assert e.mode == nominal and e.consecutive_rejections == 0
    truth = scenario.truth_satellite().get_state_at_epoch(obs[20].epoch)
    estimate = e.current_estimate.cartesian_state
    assert math.dist((estimate.position.x, estimate.position.y, estimate.position.z),
                     (truth.position.x, truth.position.y, truth.position.z)) < 0.1


def test_back_propagation_closure_of_the_past_arc():
    past = scenario.observations(8)
    e = estimation.AdaptiveOrbitEstimator(scenario.a_priori(offset_km=1.0, offset_kms=0.0), past)
    assert e.a_priori_observation_count == 8
    residuals = e.back_propagation_residuals()  # against the a priori: no filter state yet
    assert [r.epoch for r in residuals] == [o.epoch for o in past]
    closure = [r.cross_line_of_sight for r in residuals]
    expected = math.sqrt(sum(x * x for x in closure) / len(closure))
    assert e.back_propagation_clos_rms == pytest.approx(expected, rel=1e-12)
    assert expected > 0.1  # the a priori is 1 km off

    for o in scenario.observations(16)[8:]:
        e.process_observation(o)
    e.set_smoothing_lag(TimeSpan(0, 0))
    assert e.back_propagation_clos_rms < expected / 10  # the filter has learnt the orbit


def test_unmodelled_manoeuvre_recovers_through_the_heavy_tier():
    # An along-track impulse halfway between observations 12 and 13 that the filter does not model.
    burn_epoch = scenario.T0 + TimeSpan.from_seconds(12.5 * 120.0)
    before = scenario.truth_satellite().get_state_at_epoch(burn_epoch)
    v = before.velocity
    speed = math.sqrt(v.x ** 2 + v.y ** 2 + v.z ** 2)
    dv = DELTA_V / speed
    after = bodies.Satellite().with_cartesian_state(scenario.state_of(
        (before.position.x, before.position.y, before.position.z),
        (v.x * (1 + dv), v.y * (1 + dv), v.z * (1 + dv)), burn_epoch))
    obs = scenario.observations(12) + scenario.observations(30, truth=after)[12:]

    e = estimation.AdaptiveOrbitEstimator(scenario.a_priori(), [])
    e.set_innovation_gate_chi_squared(16.27)  # 99.9 % of chi-squared with 3 degrees of freedom
    accepted = [e.process_observation(o) for o in obs]
    assert accepted[:12] == [True] * 12
    assert accepted[12:22] == [False] * 10  # the 10th rejection runs the heavy tier
    # The plain re-fit lies far outside the last nominal estimate's covariance; the manoeuvre
    # re-fit explains the rejected run and the filter re-seeded from it takes over.
    assert e.last_recovery_strategy == "maneuver"
    assert e.last_recovery_observations_recovered >= 6
    assert sum(accepted[22:]) >= 6 and e.mode == EstimationFilterMode.Nominal
    truth = after.get_state_at_epoch(obs[-1].epoch)
    estimate = e.current_estimate.cartesian_state
    assert math.dist((estimate.position.x, estimate.position.y, estimate.position.z),
                     (truth.position.x, truth.position.y, truth.position.z)) < 0.1


GPS_SEMI_MAJOR_AXIS = 26560.0  # km


def gps_satellite(phase_km=0.0):
    """A GPS-like orbit; `phase_km` moves the object that far ahead along the same orbit."""
    return bodies.Satellite().with_cartesian_state(scenario.kepler_state(
        GPS_SEMI_MAJOR_AXIS, 0.002, math.radians(55.0), 0.7, 0.2, 0.17 + phase_km / GPS_SEMI_MAJOR_AXIS))


def along_track_burn(satellite, delta_v, seconds):
    s = satellite.get_state_at_epoch(scenario.T0 + TimeSpan.from_seconds(seconds))
    v = s.velocity
    f = 1 + delta_v / math.sqrt(v.x ** 2 + v.y ** 2 + v.z ** 2)
    return bodies.Satellite().with_cartesian_state(scenario.state_of(
        (s.position.x, s.position.y, s.position.z), (v.x * f, v.y * f, v.z * f), s.epoch))


@pytest.mark.parametrize("case", ["cross-tagged burst", "real manoeuvre", "slight burn"])
def test_gps_object_by_radar_after_a_run_of_rejections(case):
    # 20 observations of the object, then 40 of a run: a neighbour 230 km ahead on the same orbit
    # tagged as the object (no plausible manoeuvre explains it: it stays rejected and the object's
    # own observations are taken up again afterwards), the object itself after a 3 m/s burn (the
    # manoeuvre re-fit explains it and the filter follows the new orbit), or after a 0.3 m/s burn
    # that leaves the filter merely too confident (the bounded inflation or a plain re-fit within
    # the plausibility gate lets it follow, depending on the noise).
    rng = np.random.default_rng(7)
    own = gps_satellite()
    if case == "cross-tagged burst":
        obs = scenario.observations(80, 120.0, rng, own)
        run = scenario.observations(60, 120.0, rng, gps_satellite(230.0))[20:]
        obs[20:60] = run
        final = own
    else:
        final = along_track_burn(own, 0.003 if case == "real manoeuvre" else 0.0003, 19.5 * 120.0)
        obs = scenario.observations(20, 120.0, rng, own) + scenario.observations(80, 120.0, rng, final)[20:]
    p = own.get_state_at_epoch(scenario.T0)
    a_priori = bodies.Satellite().with_cartesian_state(scenario.state_of(
        (p.position.x + 0.1, p.position.y, p.position.z), (p.velocity.x, p.velocity.y + 1e-4, p.velocity.z),
        scenario.T0)).with_covariance(scenario.a_priori().covariance)

    e = estimation.AdaptiveOrbitEstimator(a_priori, [])
    e.set_innovation_gate_chi_squared(16.27)  # 99.9 % of chi-squared with 3 degrees of freedom
    accepted = [e.process_observation(o) for o in obs]
    assert all(accepted[:20])
    if case == "cross-tagged burst":
        assert not any(accepted[20:60])
        assert e.last_recovery_strategy is None
        assert all(accepted[60:])
    elif case == "real manoeuvre":
        assert e.last_recovery_strategy == "maneuver"
        assert all(accepted[60:])
    else:
        assert all(accepted[60:])
    assert e.mode == EstimationFilterMode.Nominal
    truth = final.get_state_at_epoch(obs[-1].epoch)
    estimate = e.current_estimate.cartesian_state
    assert math.dist((estimate.position.x, estimate.position.y, estimate.position.z),
                     (truth.position.x, truth.position.y, truth.position.z)) < 1.0
