"""The success model against a numpy restatement of its dispersion model (Clohessy-Wiltshire
covariance walk with navigation and execution variances) and against a Monte Carlo of that model;
the dispersion and requirement classes on their edge cases."""
import math

import numpy as np
import pytest
from scipy.stats import binom

from tarvelo.elements import CartesianState, CartesianVector, Ephemeris
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.propagation import (RPOConstraints, RPODispersion, RPOEffectVerdict, RPONavigationSigmas, RPOProfile,
                                 RPORequirement, RPOSuccess, RPOSuccessModel, RPOWindow, find_visits,
                                 InspectionWaypoint)
from tarvelo.time import ModifiedJulianDate, TimeSpan

from _relative_motion import EPOCH, MODEL, N, Motion, at, phi, since

CHIEF = Ephemeris("chief", CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(7000, 0, 0),
                                          CartesianVector(0, 7.5, 0)))
STEP = TimeSpan.from_seconds(30)
S = np.eye(6)
S[3, 1], S[4, 0] = -N, N  # static velocity = Hill velocity + w x rho


def static_phi(t):
    return S @ phi(t) @ np.linalg.inv(S)


def walk(t, p0, burns, fraction):
    """Covariance at t [s from EPOCH]: P0 carried from the start, each burn's (f |dv|)^2 / 3 per axis from its epoch."""
    c = static_phi(t) @ p0 @ static_phi(t).T
    for tb, dv in burns:
        if tb <= t:
            q = np.zeros((6, 6))
            q[3:, 3:] = np.eye(3) * (fraction * np.linalg.norm(dv)) ** 2 / 3
            c += static_phi(t - tb) @ q @ static_phi(t - tb).T
    return c


# A plan flown in closed form: an NMC-like loop about the target with two corrections.
HILL = [0.5, 0.3, 0.1, N * 0.3 / 2, -2 * N * 0.5, 0.0]
BURNS = [(1200.0, np.array([0.0003, -0.0002, 0.0001])), (3000.0, np.array([-0.0001, 0.0004, 0.0]))]
SIGMA, FRACTION, SPAN = 0.02, 0.01, 5400.0


def plan():
    motion = Motion(HILL, BURNS)
    trajectory = motion.trajectory(BURNS, SPAN)
    model = RPOSuccessModel(MODEL, CHIEF, RPODispersion(RPONavigationSigmas.isotropic(SIGMA), FRACTION), EPOCH, STEP)
    model = model.with_burns([at(t) for t, _ in BURNS], [CartesianVector(*dv) for _, dv in BURNS])
    return motion, trajectory, model


def test_covariance_walk_matches_the_restatement():
    _, _, model = plan()
    p0 = np.diag([SIGMA ** 2] * 3 + [0.0] * 3)
    for t in [0.0, 600.0, 1200.0, 2000.0, 3000.0, 5000.0, -700.0]:
        expected = walk(t, p0, BURNS, FRACTION)
        found = np.array(model.get_covariance_at(at(t)))
        assert found == pytest.approx(expected, rel=1e-12, abs=1e-12 * np.abs(expected).max()), t
    reordered = model.with_burns([at(t) for t, _ in BURNS[::-1]], [CartesianVector(*dv) for _, dv in BURNS[::-1]])
    assert reordered.get_covariance_at(at(4000)) == model.get_covariance_at(at(4000))
    with pytest.raises(ValueError, match=r"^burn_epochs has 2 entries and delta_vs has 1$"):
        model.with_burns([at(1), at(2)], [CartesianVector(0, 0, 0)])
    assert repr(model) == "RPOSuccessModel(burns=2, deterministic=False)"


def test_success_probability_agrees_with_a_monte_carlo_of_the_dispersion_model():
    motion, trajectory, model = plan()
    gates = RPOConstraints()
    gates.minimum_range = 1.09
    gates.maximum_range = 1.29
    requirements = [RPORequirement.condition_window(RPOWindow(at(a), at(b)), gates, label)
                    for a, b, label in [(1500, 1620, "first"), (2250, 2370, "second")]]
    success = model.evaluate(trajectory, gates, requirements)
    assert 0.05 < success.probability < 0.95, success.probability
    p0 = np.diag([SIGMA ** 2] * 3 + [0.0] * 3)
    limits = {"minimum range": lambda r: r - gates.minimum_range, "maximum range": lambda r: gates.maximum_range - r}
    for g in success.gates:
        t = since(g.epoch)
        rho = motion.position(t)
        r = np.linalg.norm(rho)
        gradient = np.concatenate([rho / r * (1 if g.gate == "minimum range" else -1), np.zeros(3)])
        assert g.margin == pytest.approx(limits[g.gate](r), abs=1e-6)
        assert g.sigma == pytest.approx(math.sqrt(gradient @ walk(t, p0, BURNS, FRACTION) @ gradient), abs=1e-6)

    # 20,000 draws of the same model: initial position errors and per-burn isotropic errors.
    rng = np.random.default_rng(20261214)
    draws = 20000
    x0 = np.zeros((draws, 6))
    x0[:, :3] = rng.normal(0.0, SIGMA, (draws, 3))
    kicks = [rng.normal(0.0, FRACTION * np.linalg.norm(dv) / math.sqrt(3), (draws, 3)) for _, dv in BURNS]
    holds = []
    for g in success.gates:
        t = since(g.epoch)
        deviation = x0 @ static_phi(t).T
        for (tb, _), kick in zip(BURNS, kicks):
            if tb <= t:
                deviation += np.hstack([np.zeros((draws, 3)), kick]) @ static_phi(t - tb).T
        r = np.linalg.norm(motion.position(t) + deviation[:, :3], axis=1)
        held = limits[g.gate](r) >= 0
        holds.append(held)
        low, high = binom.interval(0.999, draws, g.probability)
        assert low / draws - 0.02 <= held.mean() <= high / draws + 0.02, (g, held.mean())
    joint = np.logical_and.reduce(holds).mean()
    low, high = binom.interval(0.999, draws, success.probability)
    assert low / draws - 0.03 <= joint <= high / draws + 0.03, (success.probability, joint)


def test_evaluation_edges_and_placement():
    motion, trajectory, model = plan()
    gates = RPOConstraints()
    gates.maximum_range = 0.66
    two = [RPORequirement.condition_window(RPOWindow(at(a), at(b)), gates, label)
           for a, b, label in [(0, 1000, "first"), (2000, 3000, "second")]]
    success = model.evaluate(trajectory, gates, two)
    assert [g.gate for g in success.gates] == ["maximum range"] * 2
    assert success.gates[0].z_score <= success.gates[1].z_score and success.binding_gate == success.gates[0]
    empty = model.evaluate(trajectory, RPOConstraints(), two)
    assert (empty.probability, empty.gates, empty.binding_gate) == (1.0, [], None)
    deterministic = RPOSuccessModel(MODEL, CHIEF, RPODispersion(None, 0.0), EPOCH, STEP)
    assert repr(deterministic) == "RPOSuccessModel(burns=0, deterministic=True)"
    result = deterministic.evaluate(trajectory, gates, two)
    assert result.probability in (0.0, 1.0) and all(abs(g.z_score) == math.inf for g in result.gates)
    assert repr(result).startswith("RPOSuccess(probability=") and result == deterministic.evaluate(trajectory, gates, two)
    # A two-hour requirement inside a six-hour span commits to the part where the range gate is best.
    gates.minimum_range = 0.4
    long = RPORequirement.condition_window(RPOWindow(EPOCH, at(SPAN)), gates, "w")
    placement = model.get_placement(trajectory, gates, long)
    assert since(placement.start_epoch) == since(placement.end_epoch) == pytest.approx(
        max(range(0, int(SPAN) + 1, 30), key=lambda t: min(np.linalg.norm(motion.position(t)) - 0.4,
                                                           0.66 - np.linalg.norm(motion.position(t)))))
    unsampleable = RPOSuccessModel(MODEL, CHIEF, RPODispersion(None, 0.0), EPOCH, TimeSpan.from_seconds(0))
    assert unsampleable.get_placement(trajectory, gates, long) is None
    failed = unsampleable.evaluate(trajectory, gates, [long])
    assert failed.probability == 0.0 and math.isnan(failed.gates[0].margin) and failed.gates[0].z_score == -math.inf
    assert repr(failed.gates[0]) == "RPOGateMargin(gate='minimum range', z_score=-inf, probability=0)"


def test_dispersion_sources():
    assert RPONavigationSigmas(0.1, -0.0, 0.2).in_track == 0.0
    for bad, text in [((0.1, -0.001, 0.2), "0.1, -0.001, 0.2"), ((0.1, math.inf, 0.2), "0.1, inf, 0.2")]:
        with pytest.raises(ValueError, match=f"^navigation sigmas must be finite and non-negative, got {text} km$"):
            RPONavigationSigmas(*bad)
    with pytest.raises(ValueError, match="^a navigation sigma must be finite and non-negative, got -1 km$"):
        RPONavigationSigmas.isotropic(-1.0)
    zero = RPONavigationSigmas(0.0, 0.0, 0.0)
    assert zero.is_exact and zero.variances == (0.0, 0.0, 0.0)
    assert zero == RPONavigationSigmas(0.0, -0.0, 0.0) and hash(zero) == hash(RPONavigationSigmas(-0.0, 0.0, -0.0))
    assert RPONavigationSigmas.isotropic(0.1) == RPONavigationSigmas(0.1, 0.1, 0.1)
    assert RPODispersion(None, -0.02).execution_fraction == 0.02
    assert RPODispersion(None, math.nan).is_deterministic and RPODispersion(zero, 0.0).is_deterministic
    assert not RPODispersion(RPONavigationSigmas(0, 0, 0.001), 0.0).is_deterministic
    d = RPODispersion(None, 0.03)
    assert d.get_burn_covariance(-2.0) == d.get_burn_covariance(2.0)
    assert d.get_burn_covariance(2.0)[0] == [0.06 ** 2 / 3, 0.0, 0.0]
    infinite = d.get_burn_covariance(math.inf)
    assert infinite[1][1] == math.inf and math.isnan(infinite[0][1])
    assert RPODispersion(None, 0.0).get_initial_covariance() == [[0.0] * 6] * 6
    assert RPODispersion(None, 0.0) != RPODispersion(zero, 0.0)
    assert repr(d) == "RPODispersion(execution_fraction=0.03, deterministic=False)"
    profile = RPOProfile(50.0, EPOCH).with_navigation_sigmas(zero).with_execution_error_fraction(0.02)
    assert RPODispersion.from_profile(profile) == RPODispersion(zero, 0.02)


def test_profile_verdict_and_requirements():
    profile = RPOProfile(50.0, EPOCH)
    assert repr(profile) == "RPOProfile(range_boundary=50, waypoints=0, dwell_ratio=0.5)"
    assert profile.rendezvous_constraints == RPOConstraints() and profile.navigation_sigmas is None
    assert (profile.execution_error_fraction, profile.minimum_success_probability) == (0.01, 0.0)
    for bad, text in [(0.0, "0"), (math.nan, "NaN"), (math.inf, "inf"), (-5.0, "-5")]:
        with pytest.raises(ValueError, match=f"^range_boundary must be finite and strictly positive, got {text}$"):
            RPOProfile(bad, EPOCH)
    assert [profile.with_dwell_ratio(v).dwell_ratio for v in (-1.0, math.nan, math.inf, 0.0)] == [0.5, 0.5, 0.5, 0.0]
    assert [profile.with_minimum_success_probability(v).minimum_success_probability
            for v in (1.5, -0.2, math.nan)] == [1.0, 0.0, 0.0]
    assert profile.with_execution_error_fraction(-0.1).execution_error_fraction == 0.01
    later = at(600)
    assert since(profile.get_earliest_start(EPOCH)) == 0.0
    assert since(profile.with_earliest_start(later).get_earliest_start(EPOCH)) == 600.0
    assert since(profile.with_earliest_start(EPOCH).get_earliest_start(later)) == 600.0
    governing = profile.get_governing_constraints(True)
    governing.minimum_range = 3.0
    assert profile.proximity_operations_constraints == RPOConstraints()
    w = InspectionWaypoint(CartesianVector(15, 0, 0))
    assert len(profile.with_waypoints([w, w]).with_waypoints([w]).waypoints) == 1
    assert profile.with_waypoints([w]) != profile

    assert str(RPOEffectVerdict(True, True, True, True)) == "effect achieved"
    assert repr(RPOEffectVerdict(True, True, True, True)) == "RPOEffectVerdict('effect achieved')"
    assert str(RPOEffectVerdict(False, True, False, True)) == (
        "effect not achieved: no condition window of the required length; completion falls after the deadline")
    with pytest.raises(TypeError):
        RPOEffectVerdict(1, True, True, True)

    gates = RPOConstraints()
    gates.minimum_duration = TimeSpan.from_hours(2)
    window = RPOWindow(EPOCH, at(6 * 3600))
    r = RPORequirement.condition_window(window, gates, "it's")
    assert repr(r) == "RPORequirement(label='it's', required_duration=7200 s)" and r.waypoint is None
    assert r == RPORequirement.condition_window(window, gates, "it's")
    assert r != RPORequirement.condition_window(window, gates, "other")
    assert repr(RPORequirement.condition_window(window, RPOConstraints(), "w")).endswith("required_duration=0 s)")
    coast = Motion([0.0, 0.2, 0.0, 0.0, 0.0, 0.0], []).trajectory([], 1200.0)
    visit = find_visits(InspectionWaypoint(CartesianVector(0, 0.2, 0)), coast, CHIEF, RPOConstraints(), STEP)[0]
    v = RPORequirement.visit(visit, "visit 1")
    assert v.required_duration.in_seconds() == 300.0 and v.waypoint == visit.waypoint
    with pytest.raises(TypeError, match="cannot create"):
        RPORequirement()
    with pytest.raises(TypeError, match="cannot create"):
        RPOSuccess()
