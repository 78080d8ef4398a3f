"""BatchLeastSquares and OrbitDeterminationReport from Python: defaults, settings that reset or
not, single steps, errors, agreement with scipy's least squares, and the quality grade."""
import math

import numpy as np
import pytest
from scipy.optimize import least_squares

import _filter_scenario as scenario
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, elements, estimation, propagation
from tarvelo.enums import (BLSTerminationReason, CovarianceType, KeplerianType, OrbitDeterminationQuality,
                           PerformancePriority, ReferenceFrame)
from tarvelo.time import TimeSpan

XP_SET = ("1 28626U 05008A   06176.46683397 -.00000205  10000-1  00000-0 4  2190",
          "2 28626   0.0017 278.6288 0001762 163.8072 266.8540  1.00271173  5032")


def solver(count=12, rng=None, prior=None):
    return estimation.BatchLeastSquares(scenario.observations(count, 120.0, rng), prior or scenario.a_priori())


def test_new_solver_reads_its_defaults():
    b = solver()
    expected = {"max_iterations": 20, "iteration_count": 0, "converged": False, "termination_reason": None,
                "weighted_rms": None, "delta_v": None, "maneuver_epoch": None, "minimum_maneuver_epoch": None,
                "minimum_fit_span": None, "rejected_observation_ids": [], "analytic_jacobian": True,
                "allow_radial_delta_v": True, "estimate_drag": False, "estimate_srp": False,
                "estimate_maneuver": False, "reject_bad_observations": False, "observation_count": 12}
    assert {k: getattr(b, k) for k in expected} == expected
    assert len(b) == 12 and b.output_type == KeplerianType.MeanKozaiGP
    assert isinstance(b.rms, float)  # evaluated at the a-priori satellite
    for name in ("covariance", "report"):
        with pytest.raises(ValueError, match="^covariance unavailable: solve\\(\\) has not been called or did not "
                                             "converge$"):
            getattr(b, name)
    xp = estimation.BatchLeastSquares([], bodies.Satellite.from_tle(elements.TLE(*XP_SET)))
    assert xp.output_type == KeplerianType.MeanBrouwerXP
    xp.a_priori = scenario.a_priori()
    assert xp.output_type == KeplerianType.MeanBrouwerXP
    with pytest.raises(ValueError, match="^batch least squares requires at least one observation$"):
        xp.solve()


def test_argument_and_property_errors():
    with pytest.raises(TypeError, match="observations"):
        estimation.BatchLeastSquares("abc", scenario.a_priori())
    with pytest.raises(TypeError, match="a_priori"):
        estimation.BatchLeastSquares([], 3)
    b = solver(3)
    with pytest.raises(OverflowError):
        b.max_iterations = -1
    with pytest.raises(TypeError, match="value"):
        b.estimate_drag = 1
    with pytest.raises(TypeError, match="value"):
        b.output_type = "Osculating"
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del b.max_iterations
    with pytest.raises(AttributeError):
        b.iteration_count = 3


def test_single_steps_settings_and_resets():
    b = solver()
    b.output_type = KeplerianType.Osculating
    b.max_iterations = 0
    for expected in (1, 2, 3):
        b.iterate()
        assert b.iteration_count == expected
    assert b.max_iterations == 0
    b.solve()
    assert (b.iteration_count, b.converged, b.termination_reason) == (0, False, BLSTerminationReason.IterationLimit)
    b.max_iterations = 20
    b.solve()
    b.iterate()  # after a solve the next step starts afresh
    assert b.iteration_count == 1
    b.solve()
    state = (b.converged, b.iteration_count, b.weighted_rms)
    b.max_iterations, b.analytic_jacobian, b.reject_bad_observations = 7, False, True
    b.allow_radial_delta_v = False
    b.minimum_fit_span = TimeSpan.from_seconds(60.0)
    b.minimum_maneuver_epoch = scenario.T0
    assert (b.converged, b.iteration_count, b.weighted_rms) == state
    b.estimate_drag = False  # a problem change, even to the same value
    assert (b.converged, b.iteration_count, b.weighted_rms) == (False, 0, None)
    b.estimate_drag = b.estimate_srp = True
    b.estimate_maneuver = True
    assert (b.estimate_drag, b.estimate_srp) == (False, False)
    # Reads are copies: changing one leaves the solver alone.
    observations = b.observations
    observations.pop()
    assert len(b.observations) == 12


def model_consistent_observations(count, spacing, noise_fraction, rng):
    """Observations whose values are the library's own prediction from a truth defined at the last
    epoch (observed minus residual), plus noise at a fraction of the sensor sigmas."""
    raw = scenario.observations(count, spacing)
    truth = scenario.truth_satellite().get_state_at_epoch(raw[-1].epoch)
    probe = estimation.BatchLeastSquares(raw, bodies.Satellite().with_cartesian_state(truth))
    probe.output_type = KeplerianType.Osculating
    out = []
    for o, r in zip(raw, probe.residuals):
        e = o.topocentric_state.elements
        dec = e.declination - r.declination + rng.normal(0.0, scenario.ANGULAR_NOISE * noise_fraction)
        ra = e.right_ascension - r.right_ascension + \
            rng.normal(0.0, scenario.ANGULAR_NOISE * noise_fraction / math.cos(dec))
        rng_km = e.range - r.range + rng.normal(0.0, scenario.RANGE_NOISE * noise_fraction)
        state = elements.TopocentricState(o.epoch, elements.TopocentricElements(ra, dec).with_range(rng_km),
                                          o.topocentric_state.reference_frame, o.topocentric_state.origin_state)
        out.append(estimation.Observation(o.sensor, state).with_light_time_correction(False))
    return out


def test_solution_equals_scipy_least_squares_on_the_same_residuals():
    """The fit minimises Σ ((observed - expected) / σ)²; scipy's Levenberg-Marquardt on the same
    residuals, evaluated by the library at each trial state, lands on the same solve-epoch state.
    The noise is 1 % of the sigmas: the solve stops at a relative gradient of 1e-3, which then
    lies within the comparison's tolerance of the common minimum."""
    obs = model_consistent_observations(30, 120.0, 0.01, np.random.default_rng(11))
    b = estimation.BatchLeastSquares(obs, scenario.a_priori())
    b.output_type = KeplerianType.Osculating
    b.solve()
    assert b.converged
    fitted = b.current_estimate.get_state_at_epoch(obs[-1].epoch)
    x_bls = np.array([fitted.position.x, fitted.position.y, fitted.position.z,
                      fitted.velocity.x, fitted.velocity.y, fitted.velocity.z])
    cos_dec = np.array([math.cos(o.topocentric_state.elements.declination) for o in obs])

    def weighted(x):
        state = scenario.state_of(x[:3], x[3:], obs[-1].epoch)
        probe = estimation.BatchLeastSquares(obs, bodies.Satellite().with_cartesian_state(state))
        probe.output_type = KeplerianType.Osculating
        r = probe.residuals
        return np.concatenate([np.array([q.right_ascension for q in r]) * cos_dec / scenario.ANGULAR_NOISE,
                               np.array([q.declination for q in r]) / scenario.ANGULAR_NOISE,
                               np.array([q.range for q in r]) / scenario.RANGE_NOISE])

    scale = np.array([1.0, 1.0, 1.0, 1e-3, 1e-3, 1e-3])
    start = x_bls + np.array([0.05, -0.05, 0.05, 5e-5, -5e-5, 5e-5])
    result = least_squares(lambda u: weighted(u * scale), start / scale, method="lm", xtol=1e-15, ftol=1e-15,
                           gtol=1e-15)
    x_scipy = result.x * scale
    assert np.linalg.norm(x_bls[:3] - x_scipy[:3]) / np.linalg.norm(x_scipy[:3]) < 1e-9
    assert np.linalg.norm(x_bls[3:] - x_scipy[3:]) / np.linalg.norm(x_scipy[3:]) < 1e-9
    # The weighted RMS of the solve is that of the common minimum (a cost flat to second order there).
    assert b.weighted_rms == pytest.approx(np.sqrt(np.mean(weighted(x_scipy) ** 2)), rel=1e-5)


def test_report_of_a_solved_fit():
    b = solver(30, np.random.default_rng(5))
    b.output_type = KeplerianType.Osculating
    b.solve()
    r = b.report
    assert r.converged and r.weighted_rms == b.weighted_rms and r.rms == pytest.approx(b.rms)
    assert (r.number_of_sensors, r.number_of_phenomenologies) == (2, 1)  # radar: range wins over angles
    # 3480 s of a 5676 s orbit. The mean anomaly of the truth (0.17 rad at T0) sweeps 15 bins; the
    # osculating one of this near-circular orbit (e = 0.001 under J2) wanders into a few more.
    n = math.sqrt(scenario.MU / 6878.0 ** 3)
    assert r.periods == pytest.approx(3480.0 * n / (2 * math.pi), rel=5e-3)
    bins = {int(math.degrees((0.17 + n * 120.0 * (k + 1)) % (2 * math.pi)) // 15) for k in range(30)}
    assert len(bins) / 24 <= r.coverage <= 1.0
    assert 0.0 < r.geometry <= 90.0 and 0.0 <= r.residual_trend_r_squared <= 1.0
    covariance = b.covariance.matrix
    assert r.position_sigma == pytest.approx(math.sqrt(sum(covariance[i][i] for i in range(3))))


def test_a_fit_that_misses_its_inputs_is_not_graded_high():
    """One right ascension 0.01 rad (1000 sigma) off and no rejection: the solve cannot reproduce
    its observations, stops unconverged with a weighted RMS far above 1, and its grade says so,
    though coverage, span and geometry alone would make it High."""
    obs = scenario.observations(30, 120.0, np.random.default_rng(5))
    bad = obs[10].topocentric_state
    e = bad.elements
    moved = elements.TopocentricState(bad.epoch, elements.TopocentricElements(e.right_ascension + 0.01, e.declination)
                                      .with_range(e.range), bad.reference_frame, bad.origin_state)
    obs[10] = estimation.Observation(obs[10].sensor, moved).with_light_time_correction(False)
    b = estimation.BatchLeastSquares(obs, scenario.a_priori())
    b.output_type = KeplerianType.Osculating
    b.solve()
    r = b.report
    assert not b.converged and not r.converged and b.termination_reason != BLSTerminationReason.Converged
    assert r.weighted_rms > 10.0
    assert r.rms <= 0.5 and r.coverage > 0.5  # the metrics the grade read before convergence counted
    assert r.quality == OrbitDeterminationQuality.Low


GRADES = [
    # coverage, periods, phenomenologies, geometry, rms, trend, weighted rms, converged, grade
    (0.6, 0.0, 0, 0.0, 0.3, 0.0, None, True, "High"),
    (0.5, 3.0, 1, 45.0, 0.3, 0.0, None, True, "Medium"),
    (0.0, 0.0, 3, 0.0, 0.3, 0.0, None, True, "High"),
    (0.9, 0.0, 0, 0.0, 0.7, 0.0, None, True, "Medium"),
    (0.9, 0.0, 0, 0.0, 1.0, 0.0, None, True, "Medium"),
    (0.9, 0.0, 0, 0.0, 1.01, 0.0, None, True, "Low"),
    (0.9, 10.0, 3, 80.0, None, 0.0, None, True, "Medium"),
    (0.9, 10.0, 3, 80.0, 0.1, 0.11, None, True, "Low"),
    (0.9, 10.0, 3, 80.0, 0.1, 0.1, None, True, "High"),
    (0.9, 0.0, 0, 0.0, float("nan"), 0.0, None, True, "Medium"),
    (0.25, 1.0, 1, 30.0, 0.2, 0.0, None, True, "Low"),
    # A fit that does not reproduce its weighted inputs, or did not converge, is never High.
    (0.9, 10.0, 3, 80.0, 0.1, 0.0, 3.0, True, "High"),
    (0.9, 10.0, 3, 80.0, 0.1, 0.0, 3.01, True, "Medium"),
    (0.9, 10.0, 3, 80.0, 0.1, 0.0, float("nan"), True, "Medium"),
    (0.9, 10.0, 3, 80.0, 0.1, 0.0, 1.0, False, "Low"),
]


@pytest.mark.parametrize("coverage, periods, kinds, geometry, rms, trend, wrms, converged, grade", GRADES)
def test_quality_grade(coverage, periods, kinds, geometry, rms, trend, wrms, converged, grade):
    r = estimation.OrbitDeterminationReport(coverage, periods, 0, kinds, 0.0, 0.0, geometry, rms, wrms, converged,
                                            trend)
    assert r.quality == getattr(OrbitDeterminationQuality, grade)
    assert r.quality is not r.quality


def test_report_constructor_conversions():
    r = estimation.OrbitDeterminationReport(1, 2, 3, 2, 0.5, 0.001, 30, None, 1.2, True, 0.0)
    assert (r.coverage, r.periods, r.number_of_sensors, r.rms, r.weighted_rms, r.converged) == \
        (1.0, 2.0, 3, None, 1.2, True)
    with pytest.raises(OverflowError):
        estimation.OrbitDeterminationReport(0, 0, -1, 0, 0, 0, 0, None, None, False, 0)
    with pytest.raises(TypeError, match="converged"):
        estimation.OrbitDeterminationReport(0, 0, 0, 0, 0, 0, 0, None, None, 1, 0)
    with pytest.raises(AttributeError):
        r.coverage = 0.5


@pytest.mark.parametrize("max_iterations,estimated", [(1, False), (20, True)])
def test_a_manoeuvre_estimate_is_reported_only_from_a_converged_fit(max_iterations, estimated):
    """Observations after a 0.5 m/s along-track burn: a search whose fits stop unconverged has
    placed no burn, so it reports none; a converged one reports the burn it found. The a priori
    is the pre-burn orbit, known to 10 m and 1 cm/s."""
    burned = scenario.truth_satellite()
    velocity = scenario.TRUTH_STATE.velocity
    burn = scenario.T0 + TimeSpan.from_seconds(60.0)
    burned.execute_maneuver(propagation.Maneuver(burn, velocity, ReferenceFrame.TEME, 5e-4))
    prior = scenario.a_priori(0.0, 0.0, (1e-4,) * 3 + (1e-10,) * 3)
    b = estimation.BatchLeastSquares(scenario.observations(12, 120.0, truth=burned), prior)
    b.output_type = KeplerianType.Osculating
    b.estimate_maneuver = True
    b.max_iterations = max_iterations
    b.solve()
    assert b.converged is estimated
    assert (b.delta_v is not None, b.maneuver_epoch is not None) == (estimated, estimated)


def test_a_manoeuvre_search_needs_the_a_prioris_covariance():
    b = estimation.BatchLeastSquares(scenario.observations(12, 120.0), scenario.truth_satellite())
    b.estimate_maneuver = True
    with pytest.raises(ValueError, match="^estimate_maneuver needs the a-priori satellite's covariance: without it a "
                                         "burn before the first observation cannot be told apart from an error of "
                                         "the a-priori state; attach one with with_covariance\\(\\), or take the "
                                         "current_estimate of a solved fit, which carries that fit's covariance$"):
        b.solve()


MU_EGM96 = 398600.4415


def two_body_transition(x0, seconds):
    """The two-body state transition over `seconds` by central differences of scipy's integration."""
    from scipy.integrate import solve_ivp

    def fly(x):
        f = lambda _, y: np.concatenate([y[3:], -MU_EGM96 * y[:3] / np.linalg.norm(y[:3]) ** 3])
        return solve_ivp(f, (0.0, seconds), x, rtol=1e-12, atol=1e-12, method="DOP853").y[:, -1]

    steps = np.array([1e-3] * 3 + [1e-6] * 3)
    return np.column_stack([(fly(x0 + h * e) - fly(x0 - h * e)) / (2 * h) for h, e in zip(steps, np.eye(6))])


def vector(state):
    return np.array([state.position.x, state.position.y, state.position.z,
                     state.velocity.x, state.velocity.y, state.velocity.z])


def test_a_fit_hands_on_its_own_covariance():
    """After solve() the estimate carries the fit's own covariance, not the a priori's (1 km): the
    fit's RIC covariance turned into TEME here, and carried an hour on with covariance_at_epoch the
    same as carried by a two-body transition computed here, so Pc and later fits use the fit's."""
    obs = scenario.observations(30, 120.0, np.random.default_rng(3))
    b = estimation.BatchLeastSquares(obs, scenario.a_priori())
    b.output_type = KeplerianType.Osculating
    b.solve()
    estimate = b.current_estimate
    x0 = vector(estimate.get_state_at_epoch(obs[-1].epoch))
    r = x0[:3] / np.linalg.norm(x0[:3])
    c = np.cross(x0[:3], x0[3:]) / np.linalg.norm(np.cross(x0[:3], x0[3:]))
    turn = np.kron(np.eye(2), np.array([r, np.cross(c, r), c]))
    own = turn.T @ np.array(b.covariance.matrix) @ turn
    assert np.allclose(np.array(estimate.covariance.matrix), own, rtol=1e-6, atol=1e-16)
    assert 1e-6 < math.sqrt(np.trace(own[:3, :3])) < 0.05
    later = obs[-1].epoch + TimeSpan.from_seconds(3600.0)
    phi = two_body_transition(x0, 3600.0)
    carried = np.array(estimate.covariance_at_epoch(later, PerformancePriority.Speed).matrix)[:3, :3]
    assert np.allclose(carried, (phi @ own @ phi.T)[:3, :3], rtol=2e-3, atol=1e-4 * np.abs(carried).max())


RADARS = [(math.radians(lat), math.radians(lon)) for lat, lon in
              [(64, -147), (42, -72), (35, -120), (9, 167), (-8, 72), (52, 174), (69, 18), (-30, 115), (28, -16),
               (37, 127), (-25, -48), (0, 30)]]


def found_near(b, burn, delta_v_ric):
    """The search reported the burn within 25 % of its size, 20 degrees of its direction and 10 minutes."""
    assert b.converged and b.delta_v is not None
    found = np.array([b.delta_v.x, b.delta_v.y, b.delta_v.z])
    true = np.asarray(delta_v_ric)
    angle = math.degrees(math.acos(np.clip(found @ true / (np.linalg.norm(found) * np.linalg.norm(true)), -1, 1)))
    assert abs(np.linalg.norm(found) / np.linalg.norm(true) - 1.0) < 0.25 and angle < 20.0
    assert abs((b.maneuver_epoch - burn).in_seconds()) < 600.0


@pytest.mark.parametrize("delta_v_ric", [(0.0, 1e-3, 0.0), (1e-3, 0.0, 0.0)], ids=["in-track", "radial"])
def test_a_leo_burn_is_found_from_a_previous_fit(delta_v_ric):
    """A 1 m/s burn of a 700 km sun-synchronous orbit 30 min after a 6 h fit of twelve radars, then
    6 h of tracking from 30 min after the burn; the previous fit's estimate is the a priori. An
    in-track burn's track crosses the pre-burn one 1.275 rad (20 min) from the burn, where only
    the radial position tells the two apart: the search must not report a radial burn there."""
    rng = np.random.default_rng(1)
    start = scenario.kepler_state(7078.0, 0.001, math.radians(98.2), 0.7, 0.2, 0.17)
    before = bodies.Satellite().with_cartesian_state(start)
    guess = scenario.state_of(vector(start)[:3] + (0.3, -0.2, 0.0), vector(start)[3:] + (0.0, 2e-4, 0.0), scenario.T0)
    loose = estimation.CovarianceMatrix([1.0] * 3 + [1e-3] * 3, CovarianceType.Inertial(ReferenceFrame.TEME))
    radar = dict(sites=RADARS, angular_noise=3.5e-4, range_noise=0.015)
    fit = estimation.BatchLeastSquares(scenario.radar_observations(before, 60, 6 * 3600, 60, rng, **radar),
                                       bodies.Satellite().with_cartesian_state(guess).with_covariance(loose))
    fit.output_type = KeplerianType.Osculating
    fit.solve()
    burn = scenario.T0 + TimeSpan.from_seconds(6.5 * 3600)
    after = scenario.burned(start, burn, delta_v_ric)
    b = estimation.BatchLeastSquares(scenario.radar_observations(after, 7 * 3600, 13 * 3600, 60, rng, **radar),
                                     fit.current_estimate)
    b.output_type = KeplerianType.Osculating
    b.estimate_maneuver = True
    b.solve()
    found_near(b, burn, delta_v_ric)


GEO_SITES = [(math.radians(lat), math.radians(lon)) for lat, lon in [(20, 20), (-30, 60), (35, -10)]]
GEO = dict(orbit=(42164.0, 0.0002, math.radians(0.05)), sites=GEO_SITES, angular_noise=3.5e-5, range_noise=0.05)
MEO = dict(orbit=(29600.0, 0.0002, math.radians(56.0)), sites=RADARS, angular_noise=3.5e-5, range_noise=0.05)


@pytest.mark.parametrize("scene,delta_v_ric,sigmas,seed,found", [
    (GEO, (0.0, 0.0, 1e-3), (0.1, 1e-5), 1, True),
    (MEO, (0.0, 1e-3, 0.0), (0.1, 1e-5), 2, True),
    (MEO, (0.0, 1e-3, 0.0), (0.2, 2e-5), 1, False),
], ids=["geo cross-track", "meo in-track", "meo in-track, loose a priori"])
def test_a_burn_hours_before_tracking_is_found_or_refused(scene, delta_v_ric, sigmas, seed, found):
    """A 1 m/s burn 7 h after a state-vector a priori and 3 h before 8 h of tracking resume. The
    window spans three quarters of the state's own orbit (18 h in GEO, 10.5 h for a Galileo), not
    of a 7000 km one (73 min), so the burn lies inside it and is found where it happened; with an
    a priori twice as loose, an in-track burn and a smaller one with a radial part at another
    epoch fit the observations as well, and the search ends unconverged without a burn, the
    observations' own orbit as its estimate."""
    rng = np.random.default_rng(seed)
    start = scenario.kepler_state(*scene["orbit"], 0.7, 0.2, 0.17)
    spread = np.array([sigmas[0]] * 3 + [sigmas[1]] * 3)
    error = rng.normal(size=6) * spread
    stated = scenario.state_of(vector(start)[:3] + error[:3], vector(start)[3:] + error[3:], scenario.T0)
    covariance = estimation.CovarianceMatrix(list(spread), CovarianceType.Inertial(ReferenceFrame.TEME))
    prior = bodies.Satellite().with_cartesian_state(stated).with_covariance(covariance)
    burn = scenario.T0 + TimeSpan.from_seconds(7 * 3600)
    obs = scenario.radar_observations(scenario.burned(start, burn, delta_v_ric), 10 * 3600, 18 * 3600, 600, rng,
                                      scene["sites"], scene["angular_noise"], scene["range_noise"])
    b = estimation.BatchLeastSquares(obs, prior)
    b.output_type = KeplerianType.Osculating
    b.estimate_maneuver = True
    b.solve()
    if found:
        found_near(b, burn, delta_v_ric)
        return
    assert (b.converged, b.termination_reason, b.delta_v, b.maneuver_epoch) == \
        (False, BLSTerminationReason.Stalled, None, None)
    assert 0.5 < b.weighted_rms < 1.5
