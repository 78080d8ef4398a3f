"""The proximity-operations planner from Python: its success probability against a Monte Carlo of the
dispersion model it linearises, the plan set and its records, truth verification, the refusals,
and the phase classifier."""
import math
import shutil

import numpy as np
import pytest
from scipy.integrate import solve_ivp
from scipy.stats import binom

import _fixture_data
from tarvelo import bodies, elements, propagation
from tarvelo.enums import ManeuverObjective, ReferenceFrame, RelativeOrbitFamily, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)  # inside the fixture tables
RADIUS = 6900.0
N = math.sqrt(MU / RADIUS ** 3)
SIGMA, FRACTION = 0.005, 0.01
LOW, HIGH = 1.9, 2.1  # range gates about the 2 km perch the planner picks


@pytest.fixture(autouse=True)
def sun_and_moon(tmp_path_factory, monkeypatch):
    """The fixture tables plus the Sun and Moon files the default force model of a Cartesian
    satellite reads."""
    directory = tmp_path_factory.getbasetemp() / "planner-data"
    if not directory.exists():
        shutil.copytree(_fixture_data.install(), directory)
        for name in ("sun.441", "moon.441"):
            shutil.copy(_fixture_data.SUN_MOON / name, directory / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(directory))
    yield


def at(seconds):
    return T0 + TimeSpan.from_seconds(seconds)


def since(epoch):
    return (epoch - T0).in_seconds()


def satellite(ric=(0.0, 0.0, 0.0)):
    """On a circular orbit inclined 0.9 rad, displaced by ric km in the orbit's own axes and at rest in them."""
    ci, si = math.cos(0.9), math.sin(0.9)
    r, t = np.array([1.0, 0.0, 0.0]), np.array([0.0, ci, si])
    h = np.cross(r, t)
    offset = ric[0] * r + ric[1] * t + ric[2] * h
    p = RADIUS * r + offset
    v = math.sqrt(MU / RADIUS) * t + N * np.cross(h, offset)
    state = elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(*p),
                                    elements.CartesianVector(*v))
    return bodies.Satellite().with_cartesian_state(state)


def planner(objective=ManeuverObjective.MINIMUM_DELTA_V, ric=(0.0, -3.0, 0.0), low=LOW, high=HIGH):
    gates = propagation.RPOConstraints()
    gates.minimum_range, gates.maximum_range = low, high
    profile = (propagation.RPOProfile(5.0, at(6 * 3600))
               .with_rendezvous_constraints(gates).with_proximity_operations_constraints(gates)
               .with_navigation_sigmas(propagation.RPONavigationSigmas.isotropic(SIGMA))
               .with_execution_error_fraction(FRACTION))
    return propagation.RPOPlanner(satellite(ric), satellite(), profile, objective).with_truth_verification(False)


def phi(t):
    """Clohessy & Wiltshire (1960) in the static convention (velocity = Hill velocity + w x rho)."""
    s, c, nt = math.sin(N * t), math.cos(N * t), N * t
    hill = np.array([
        [4 - 3 * c, 0, 0, s / N, 2 * (1 - c) / N, 0],
        [6 * (s - nt), 1, 0, -2 * (1 - c) / N, (4 * s - 3 * nt) / N, 0],
        [0, 0, c, 0, 0, s / N],
        [3 * N * s, 0, 0, c, 2 * s, 0],
        [-6 * N * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -N * s, 0, 0, c],
    ])
    to_static = np.eye(6)
    to_static[3, 1], to_static[4, 0] = -N, N
    return to_static @ hill @ np.linalg.inv(to_static)


def xyz(v):
    return np.array([v.x, v.y, v.z])


def test_success_probability_agrees_with_a_monte_carlo_of_the_dispersion_model():
    plan = planner().solve().best
    report = plan.report
    assert 0.05 < plan.success_probability < 0.95, plan.success_probability
    assert {g.gate for g in report.gate_margins} <= {"minimum range", "maximum range"}

    # The plan restated: its geometry from the insertion state, every burn dispersed.
    insertion = plan.insertion_state
    t_insertion = since(insertion.epoch)
    x_insertion = np.concatenate([xyz(insertion.position), xyz(insertion.velocity)])
    geometry = [(since(e), xyz(dv)) for e, dv in zip(plan.family_burn_epochs + plan.hop_burn_epochs,
                                                      plan.family_delta_vs + plan.hop_delta_vs)]
    burns = [(since(e), xyz(dv)) for e, dv in zip(plan.transfer.burn_epochs, plan.transfer.delta_vs)] + geometry

    def position(t):
        x, t0 = x_insertion.copy(), t_insertion
        for tb, dv in sorted(geometry, key=lambda b: b[0]):
            if tb <= t:
                x = phi(tb - t0) @ x
                x[3:] += dv
                t0 = tb
        return (phi(t - t0) @ x)[:3]

    p0 = np.diag([SIGMA ** 2] * 3 + [0.0] * 3)

    def covariance(t):
        c = phi(t) @ p0 @ phi(t).T
        for tb, dv in burns:
            if tb <= t:
                q = np.zeros((6, 6))
                q[3:, 3:] = np.eye(3) * (FRACTION * np.linalg.norm(dv)) ** 2 / 3
                c += phi(t - tb) @ q @ phi(t - tb).T
        return c

    limits = {"minimum range": lambda r: r - LOW, "maximum range": lambda r: HIGH - r}
    for g in report.gate_margins:
        t = since(g.epoch)
        rho = position(t)
        r = np.linalg.norm(rho)
        gradient = np.concatenate([rho / r * (1 if g.gate == "minimum range" else -1), np.zeros(3)])
        assert g.margin == pytest.approx(limits[g.gate](r), abs=1e-6)
        assert g.sigma == pytest.approx(math.sqrt(gradient @ covariance(t) @ gradient), abs=1e-6)

    rng = np.random.default_rng(20261214)
    draws = 20000
    x0 = np.zeros((draws, 6))
    x0[:, :3] = rng.normal(0.0, SIGMA, (draws, 3))
    kicks = [rng.normal(0.0, FRACTION * np.linalg.norm(dv) / math.sqrt(3), (draws, 3)) for _, dv in burns]
    holds = []
    for g in report.gate_margins:
        t = since(g.epoch)
        deviation = x0 @ phi(t).T
        for (tb, _), kick in zip(burns, kicks):
            if tb <= t:
                deviation += np.hstack([np.zeros((draws, 3)), kick]) @ phi(t - tb).T
        held = limits[g.gate](np.linalg.norm(position(t) + deviation[:, :3], axis=1)) >= 0
        holds.append(held)
        low, high = binom.interval(0.999, draws, g.probability)
        assert low / draws - 0.02 <= held.mean() <= high / draws + 0.02, (g, held.mean())
    joint = np.logical_and.reduce(holds).mean()
    low, high = binom.interval(0.999, draws, plan.success_probability)
    assert low / draws - 0.03 <= joint <= high / draws + 0.03, (plan.success_probability, joint)


def test_plan_set_records_and_texts():
    p = planner()
    assert repr(p) == "RPOPlanner(objective=minimum Δv, range_boundary=5)"
    result = p.solve()
    plans = result.plans
    assert repr(result) == f"RPOPlanSet(plans={len(plans)}, rejections={len(result.rejections)})"
    assert len(plans) == 1 + len(result.alternatives)
    assert plans[0].family == result.best.family and plans[0].report == result.best.report
    totals = [plan.total_delta_v for plan in plans]
    assert totals == sorted(totals)
    best = result.best
    assert best.burn_count == len(best.transfer.burn_epochs) + len(best.family_delta_vs) + len(best.hop_delta_vs)
    assert best.total_delta_v == pytest.approx(
        sum(math.hypot(v.x, v.y, v.z) for v in best.transfer.delta_vs + best.family_delta_vs + best.hop_delta_vs))
    assert best.handoff is None and best.far_field_burns == []
    assert repr(best) == f"RPOPlan(family=Perch, total_delta_v={best.total_delta_v!r}, burns=2)"
    report = best.report
    hours = (report.longest_window.end_epoch - report.longest_window.start_epoch).in_hours()
    assert str(report) == (f"Perch under {report.governing_phase}: {hours:.2f} h window, 0 visits, "
                           f"P(success) {report.success_probability:.3f} — effect achieved")
    assert repr(report) == f"RPOReport('{report}')"
    assert report.binding_gate == report.gate_margins[0]
    assert report.correction is None and report.truth_agreement is None
    assert report.is_satisfied and report.verdict.is_satisfied
    with pytest.raises(TypeError):
        propagation.RPOPlan()
    # Builders copy: the receiver keeps its settings.
    assert p.with_scan_step(TimeSpan.from_seconds(30)).objective == p.objective
    assert p.profile.range_boundary == 5.0


def test_truth_verification_measures_the_best_plan():
    # A perch's window spans its whole hold, so flown on truth its edges stay put.
    best = planner(low=0.5, high=4.0).with_truth_verification(True).solve().best
    assert best.report.truth_agreement is not None
    assert best.report.truth_agreement.in_seconds() == 0.0


@pytest.mark.parametrize("change, error, text", [
    (lambda p: propagation.RPOPlanner(bodies.Satellite(), satellite(), p.profile, p.objective), ValueError,
     "the chaser carries no Cartesian state to plan from"),
    (lambda p: propagation.RPOPlanner(satellite(), satellite(), propagation.RPOProfile(5.0, at(-3600)), p.objective),
     ValueError, "the deadline leaves no horizon: -3600 s from the earliest start; a profile's deadline must be "
                 "after the epoch planning may begin"),
    (lambda p: p.with_arc_step(TimeSpan(0, 1)), ValueError, "arc_step 1e-09 s is too fine"),
])
def test_refusals(change, error, text):
    with pytest.raises(error) as raised:
        change(planner()).solve()
    assert str(raised.value).startswith(text)


def test_no_reachable_family_and_no_feasible_plan():
    closed = propagation.RPOConstraints()
    closed.allow_v_bar_crossing = closed.allow_r_bar_crossing = False
    p = planner()
    profile = p.profile.with_rendezvous_constraints(closed).with_proximity_operations_constraints(closed)
    with pytest.raises(ValueError, match="^no relative-orbit family is reachable: both crossing permissions"):
        propagation.RPOPlanner(satellite((0.0, -3.0, 0.0)), satellite(), profile, p.objective).solve()
    short = propagation.RPOProfile(5.0, at(600.0))
    with pytest.raises(RuntimeError) as raised:
        propagation.RPOPlanner(satellite((0.0, -3.0, 0.0)), satellite(), short, p.objective).solve()
    reason = "no parameterization in the search grid fits inside the deadline"
    assert str(raised.value) == "no feasible plan: " + "; ".join(
        f"{name}: {reason}" for name in ("NMC", "FMC", "Perch", "Drift"))


def test_phase_classifier_and_stays():
    classifier = propagation.RPOPhaseClassifier(5.0, 5400.0)
    assert (classifier.dwell_ratio, classifier.dwell_threshold.in_seconds()) == (0.5, 2700.0)
    assert propagation.RPOPhaseClassifier(5.0, math.nan).dwell_threshold.in_seconds() == 0.0
    assert repr(classifier) == "RPOPhaseClassifier(range_boundary=5, dwell_ratio=0.5)"
    profile = planner().profile.with_dwell_ratio(0.25)
    from_profile = profile.get_classifier(6000.0)
    assert (from_profile.range_boundary, from_profile.target_period, from_profile.dwell_ratio) == (5.0, 6000.0, 0.25)

    # A perch 1 km ahead for exactly the threshold is proximity operations; a nanosecond less is not.
    model = propagation.ClohessyWiltshireModel(N)
    period = 2 * math.pi / N
    perch = elements.CartesianState(T0, ReferenceFrame.RIC, elements.CartesianVector(0.0, 1.0, 0.0),
                                    elements.CartesianVector(-N, 0.0, 0.0))
    chief = elements.Ephemeris("chief", satellite().cartesian_state)
    c = propagation.RPOPhaseClassifier(5.0, period)
    threshold = c.dwell_threshold
    step = TimeSpan.from_seconds(60)
    exact = c.classify(propagation.ClosedFormTrajectory.coast(model, perch, T0 + threshold), chief, step)
    shorter = c.classify(propagation.ClosedFormTrajectory.coast(model, perch, T0 + threshold - TimeSpan(0, 1)),
                         chief, step)
    assert [s.is_proximity_operations for s in exact] == [True]
    assert [s.is_rendezvous for s in shorter] == [True]
    assert exact[0].start_epoch == T0 and exact[0].end_epoch == T0 + threshold
    assert [s.is_proximity_operations for s in c.with_dwell_ratio(0.0).classify(
        propagation.ClosedFormTrajectory.coast(model, perch, T0 + TimeSpan.from_seconds(60)), chief, step)] == [True]
    for boundary, s in [(0.0, step), (math.nan, step), (5.0, TimeSpan(0, 0))]:
        trajectory = propagation.ClosedFormTrajectory.coast(model, perch, T0 + threshold)
        assert propagation.RPOPhaseClassifier(boundary, period).classify(trajectory, chief, s) == []

    backwards = propagation.RPOStay(at(3600), T0, False)
    assert repr(backwards) == "RPOStay(dwell=-3600 s, proximity_operations=False)"
    assert backwards == propagation.RPOStay(at(3600), T0, False)
    assert backwards != propagation.RPOStay(at(3600), T0, True)
    with pytest.raises(TypeError):
        hash(backwards)


def test_waypoints_by_hop_tour_and_the_ordered_waypoint_limit():
    p = planner(low=0.0, high=math.inf)
    two = [propagation.InspectionWaypoint(elements.CartesianVector(0.0, y, 0.0)) for y in (1.0, -1.0)]
    best = propagation.RPOPlanner(satellite((0.0, -3.0, 0.0)), satellite(), p.profile.with_waypoints(two),
                                  p.objective).with_truth_verification(False).solve().best
    # Each hop is two impulses; the visits follow the tour and name the profile's waypoints.
    assert len(best.hop_delta_vs) == 2 * len(two) == len(best.hop_burn_epochs)
    assert sorted(best.report.visit_order) == [0, 1]
    assert [v.waypoint for v in best.report.visits] == [two[k] for k in best.report.visit_order]

    nine = [propagation.InspectionWaypoint(elements.CartesianVector(0.3 * k - 1.2, 0.0, 0.5)) for k in range(9)]
    with pytest.raises(RuntimeError) as raised:
        propagation.RPOPlanner(satellite((0.0, -3.0, 0.0)), satellite(), p.profile.with_waypoints(nine),
                               p.objective).with_truth_verification(False).solve()
    assert "Perch: the geometry cannot occupy every inspection waypoint" in str(raised.value)


def target_frame(t):
    """The target's TEME position, velocity and RIC rotation (rows R, I, C) t s after T0: the circular orbit of
    satellite()."""
    ci, si = math.cos(0.9), math.sin(0.9)
    e1, e2 = np.array([1.0, 0.0, 0.0]), np.array([0.0, ci, si])
    r = RADIUS * (math.cos(N * t) * e1 + math.sin(N * t) * e2)
    v = RADIUS * N * (-math.sin(N * t) * e1 + math.cos(N * t) * e2)
    radial, cross = r / RADIUS, np.cross(e1, e2)
    return r, v, np.array([radial, np.cross(cross, radial), cross])


def flown_two_body(plan, times):
    """The chaser flown from the plan's insertion state through its geometry's impulses under two-body gravity,
    relative to the target in its RIC axes at each of `times` (s after T0, ascending)."""
    t0 = since(plan.insertion_state.epoch)
    r, v, m = target_frame(t0)
    y = np.concatenate([r + m.T @ xyz(plan.insertion_state.position), v + m.T @ xyz(plan.insertion_state.velocity)])
    burns = sorted((since(e), xyz(dv)) for e, dv in zip(plan.family_burn_epochs + plan.hop_burn_epochs,
                                                          plan.family_delta_vs + plan.hop_delta_vs))
    f = lambda _, s: np.concatenate([s[3:], -MU * s[:3] / np.linalg.norm(s[:3]) ** 3])  # noqa: E731
    out, t = [], t0
    for tb, dv in burns + [(math.inf, None)]:
        for tq in [tq for tq in times if t <= tq < tb]:
            s = solve_ivp(f, (t, tq), y, method="DOP853", rtol=1e-12, atol=1e-9).y[:, -1] if tq > t else y
            rt, _, mq = target_frame(tq)
            out.append(mq @ (s[:3] - rt))
        if dv is None:
            break
        y = solve_ivp(f, (t, tb), y, method="DOP853", rtol=1e-12, atol=1e-9).y[:, -1] if tb > t else y
        y[3:] += target_frame(tb)[2].T @ dv
        t = tb
    return np.array(out)


def test_a_far_waypoint_visit_holds_only_when_flown():
    # 5000 km off the target the linear relative model is far off: its hop tour dwells inside the waypoint's
    # 500 km sphere, while the chaser flown on the same impulses stays thousands of km outside it.
    far = propagation.InspectionWaypoint(elements.CartesianVector(0.0, 5000.0, 0.0))
    gates = propagation.RPOConstraints()
    profile = (propagation.RPOProfile(6000.0, at(6 * 3600)).with_rendezvous_constraints(gates)
               .with_proximity_operations_constraints(gates).with_waypoints([far]))
    p = propagation.RPOPlanner(satellite((0.0, -3.0, 0.0)), satellite(), profile, ManeuverObjective.MINIMUM_DELTA_V)
    seed = p.with_truth_verification(False).solve().best
    assert seed.report.verdict.are_visits_satisfied
    [visit] = seed.report.visits
    times = np.linspace(since(visit.start_epoch), since(visit.end_epoch), 21)
    miss = np.linalg.norm(flown_two_body(seed, times) - xyz(far.viewpoint), axis=1) - far.tolerance
    assert miss.min() > 100.0, miss
    verified = p.with_truth_verification(True).solve().best
    assert not verified.report.verdict.are_visits_satisfied
    assert str(verified.report).endswith("effect not achieved: not every waypoint was visited")


def j2_motion(state, t0, t1):
    """TEME position and velocity flown from t0 to t1 (s after T0) under point-mass gravity and J2, a dense
    solution."""
    j2, re = 1.08262668e-3, 6378.137

    def f(_, s):
        r = s[:3]
        rn = np.linalg.norm(r)
        k, zz = 1.5 * j2 * MU * re ** 2 / rn ** 5, 5.0 * r[2] ** 2 / rn ** 2
        return np.concatenate([s[3:], -MU * r / rn ** 3 + k * r * np.array([zz - 1.0, zz - 1.0, zz - 3.0])])
    return solve_ivp(f, (t0, t1), state, method="DOP853", rtol=1e-12, atol=1e-10, dense_output=True)


def ric_axes(s):
    radial, cross = s[:3] / np.linalg.norm(s[:3]), np.cross(s[:3], s[3:])
    cross /= np.linalg.norm(cross)
    return np.array([radial, np.cross(cross, radial), cross])


def flown_j2(plan, chaser, target, times):
    """The chaser flown from its own state at T0 through every impulse of the plan (transfer, geometry, hops) under
    J2, relative to the target flown likewise, in the target's RIC axes at each of `times` (ascending)."""
    def start(s):
        c = s.cartesian_state
        return np.concatenate([xyz(c.position), xyz(c.velocity)])
    target_motion = j2_motion(start(target), 0.0, times[-1])
    epochs = list(plan.transfer.burn_epochs) + plan.family_burn_epochs + plan.hop_burn_epochs
    burns = sorted((since(e), xyz(dv)) for e, dv in zip(epochs, list(plan.transfer.delta_vs) + plan.family_delta_vs
                                                          + plan.hop_delta_vs))
    y, t, out = start(chaser), 0.0, []
    for tb, dv in burns + [(math.inf, None)]:
        if queries := [tq for tq in times if t <= tq < tb]:
            leg = j2_motion(y, t, queries[-1])
            for tq in queries:
                s, g = leg.sol(tq), target_motion.sol(tq)
                out.append(ric_axes(g) @ (s[:3] - g[:3]))
        if dv is None:
            break
        y = j2_motion(y, t, tb).y[:, -1].copy()
        y[3:] += ric_axes(target_motion.sol(tb)).T @ dv
        t = tb
    return np.array(out)


def test_a_verified_visit_reports_the_flown_stretch_inside_the_sphere():
    # A 20 m sphere 1 km down the v-bar: the closed form holds it over the whole coast, while the chaser flown on
    # the corrected plan drifts out and back; the report names the stretch it holds, not the closed-form span.
    waypoint = (propagation.InspectionWaypoint(elements.CartesianVector(0.0, 1.0, 0.0))
                .with_tolerance(0.02).with_dwell(TimeSpan.from_seconds(600.0)))
    p = planner(low=0.0, high=math.inf)
    p = propagation.RPOPlanner(satellite((0.0, -3.0, 0.0)), satellite(), p.profile.with_waypoints([waypoint]),
                               p.objective)
    [claimed] = p.with_truth_verification(False).solve().best.report.visits
    verified = p.with_truth_verification(True).solve().best
    assert verified.report.verdict.are_visits_satisfied
    [visit] = verified.report.visits
    assert visit.waypoint == waypoint and visit.dwell.in_seconds() >= 600.0

    def miss(start, end):  # km outside the sphere, flown every 10 s over [start, end]
        times = np.arange(since(start), since(end), 10.0)
        relative = flown_j2(verified, satellite((0.0, -3.0, 0.0)), satellite(), times)
        return np.linalg.norm(relative - xyz(waypoint.viewpoint), axis=1) - waypoint.tolerance
    # J2 alone stands in for the full force model to a metre or so.
    assert miss(claimed.start_epoch, claimed.end_epoch).max() > 0.01
    assert miss(visit.start_epoch, visit.end_epoch).max() < 0.002


def test_a_verified_plan_that_flies_through_its_keep_out_is_not_satisfied():
    # A 1 km keep-out: the drift plan's closed form holds it inside both windows and its success model rates the
    # minimum range near certain, while the flown chaser passes 0.74 km from the target between the windows.
    p = planner(low=1.0, high=math.inf)
    [seed] = [plan for plan in p.solve().plans if plan.family == RelativeOrbitFamily.DRIFT]
    assert seed.report.is_satisfied and seed.report.verdict.keep_out_entry is None
    [drift] = [plan for plan in p.with_truth_verification(True).solve().plans
               if plan.family == RelativeOrbitFamily.DRIFT]
    verdict = drift.report.verdict
    epoch, closest = verdict.keep_out_entry
    assert not verdict.is_satisfied and not drift.report.is_satisfied
    assert str(verdict) == (f"effect not achieved: the flown chaser enters the 1 km keep-out, {closest:.3f} km from "
                            f"the target at {epoch.to_iso()}")
    [first, second] = drift.report.windows[:2]
    assert first.end_epoch < epoch < second.start_epoch
    gate = drift.report.binding_gate
    assert (gate.gate, gate.requirement, gate.epoch, gate.probability) == ("minimum range", "flown plan", epoch, 0.0)
    assert gate.margin == pytest.approx(closest - 1.0)
    # J2 alone stands in for the full force model to a metre or so over the three hours.
    times = np.arange(since(epoch) - 120.0, since(epoch) + 120.0, 1.0)
    ranges = np.linalg.norm(flown_j2(drift, satellite((0.0, -3.0, 0.0)), satellite(), times), axis=1)
    assert ranges.min() == pytest.approx(closest, abs=0.002)
    assert abs(times[ranges.argmin()] - since(epoch)) <= 2.0
