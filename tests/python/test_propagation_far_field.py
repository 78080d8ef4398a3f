"""Far-field legs: DriftOrbit, the Lambert sweep against a lamberthub brute force, and Handoff."""
import math

import numpy as np
import pytest
from lamberthub import izzo2015

import _fixture_data

_fixture_data.install()

from tarvelo import elements, enums, propagation, time  # noqa: E402

UTC, TEME = enums.TimeSystem.UTC, enums.ReferenceFrame.TEME
DAY = 57760
MU = 398600.4418
A_TARGET, INC = 7000.0, math.radians(51.6)
N = math.sqrt(MU / A_TARGET**3)
ARC = 4 * 3600


def epoch(seconds):
    return time.ModifiedJulianDate(DAY, round(seconds * 1e9), UTC)


def span(seconds):
    return time.TimeSpan.from_seconds(seconds)


def circular(a, inc, raan, u0, t):
    """A circular orbit's state at t: argument of latitude u0 + n t."""
    n = math.sqrt(MU / a**3)
    u = u0 + n * t
    p = np.array([math.cos(u), math.sin(u), 0.0]) * a
    v = np.array([-math.sin(u), math.cos(u), 0.0]) * a * n
    ci, si, co, so = math.cos(inc), math.sin(inc), math.cos(raan), math.sin(raan)
    rot = np.array([[co, -so * ci, so * si], [so, co * ci, -co * si], [0.0, si, ci]])
    return rot @ p, rot @ v


def vec(x):
    return elements.CartesianVector(*map(float, x))


def xyz(v):
    return np.array([v.x, v.y, v.z])


def state(r, v, t):
    return elements.CartesianState(epoch(t), TEME, vec(r), vec(v))


def arc(name, a, inc, raan, u0):
    return elements.Ephemeris.from_teme_states(
        name, [state(*circular(a, inc, raan, u0, t), t) for t in range(0, ARC + 1, 60)])


TARGET = ("target", A_TARGET, INC, 0.0, 0.0)
CHASER = ("chaser", 6850.0, math.radians(51.0), math.radians(0.5), math.radians(-40.0))


def drift_arrival(target_r, target_v, da, gap):
    """The drift orbit's arrival state restated: circular at r + da, gap / r ahead in the plane."""
    r = np.linalg.norm(target_r)
    u, h = target_r / r, np.cross(target_r, target_v)
    h /= np.linalg.norm(h)
    theta = gap / r
    u2 = u * math.cos(theta) + np.cross(h, u) * math.sin(theta)
    return (r + da) * u2, math.sqrt(MU / (r + da)) * np.cross(h, u2)


def brute_force(chaser, target, da, gap, start, budget, y, z):
    """Every pair of the grid solved by izzo2015, cheapest first-found kept."""
    best = None
    for i in range(int(budget // y) + 1):
        d = start + i * y
        for k in range(1, int((budget - i * y) // z) + 1):
            a = d + k * z
            c = chaser.get_state_at_epoch(epoch(d))
            t = target.get_state_at_epoch(epoch(a))
            r2, v_drift = drift_arrival(xyz(t.position), xyz(t.velocity), da, gap)
            v1, v2 = izzo2015(MU, xyz(c.position), r2, k * z, M=0, prograde=True, low_path=True)
            dv1, dv2 = v1 - xyz(c.velocity), v_drift - v2
            total = np.linalg.norm(dv1) + np.linalg.norm(dv2)
            if best is None or total < best[0]:
                best = (total, d, a, dv1, dv2, r2, v_drift)
    return best


def test_drift_orbit_values_and_refusals():
    d = propagation.DriftOrbit(5.0, 100.0)
    assert (d.semi_major_axis_offset, d.in_track_gap) == (5.0, 100.0)
    assert repr(d) == "DriftOrbit(semi_major_axis_offset=5, in_track_gap=100)"
    assert d == propagation.DriftOrbit(5.0, 100.0) and d != propagation.DriftOrbit(5.0, 101.0)
    with pytest.raises(TypeError):
        hash(d)
    assert propagation.DriftOrbit(-5.0, -100.0).get_drift_rate(N) == 7.5 * N
    assert d.get_gap_closure_duration(N).in_seconds() == pytest.approx(100.0 / (7.5 * N), abs=1e-9)
    assert propagation.DriftOrbit(5.0, -100.0).get_gap_closure_duration(N) is None
    assert d.get_gap_closure_duration(0.0) is None
    for bad in [(0.0, 10.0), (5.0, float("inf")), (float("nan"), 1.0)]:
        with pytest.raises(ValueError, match="^a drift orbit needs a finite non-zero offset and gap, got "):
            propagation.DriftOrbit(*bad)


def test_arrival_state_is_the_rotated_circular_orbit():
    r, v = circular(A_TARGET, INC, 0.3, 1.0, 0.0)
    target = state(r, v, 0.0)
    arrival = propagation.DriftOrbit(5.0, 0.01 * A_TARGET).arrival_state(target, MU)
    p, w = xyz(arrival.position), xyz(arrival.velocity)
    h = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    assert np.linalg.norm(p) == pytest.approx(A_TARGET + 5.0, abs=1e-9)
    assert abs(p @ h) < 1e-9
    assert math.atan2(np.cross(r, p) @ h, r @ p) == pytest.approx(0.01, abs=1e-12)
    assert np.linalg.norm(w) == pytest.approx(math.sqrt(MU / (A_TARGET + 5.0)), rel=1e-14)
    assert abs(w @ p) < 1e-9 and arrival.epoch == target.epoch and arrival.reference_frame == TEME
    # No gap: straight above the target.
    above = propagation.DriftOrbit(5.0, 1e-300).arrival_state(target, MU)
    assert np.allclose(xyz(above.position), r * (A_TARGET + 5.0) / A_TARGET, atol=1e-9)
    with pytest.raises(ValueError, match="requires a state carrying a velocity"):
        propagation.DriftOrbit(5.0, 1.0).arrival_state(elements.CartesianState(epoch(0), TEME, vec(r), None), MU)
    with pytest.raises(ValueError, match=r"arrival radius to -3000(\.0*1)? km"):
        propagation.DriftOrbit(-10000.0, 1.0).arrival_state(target, MU)


def test_sweep_matches_an_izzo_brute_force_over_the_same_grid():
    chaser, target = arc(*CHASER), arc(*TARGET)
    da, gap = 10.0, 10.0
    drift = propagation.DriftOrbit(da, gap)
    coast = drift.get_gap_closure_duration(N).in_seconds()
    y, z = 600.0, 300.0
    deadline = 3 * 3600.0 + coast
    leg = propagation.sweep_lambert_legs(chaser, target, drift, epoch(0), epoch(deadline), span(y), span(z), N, MU)
    total, d, a, dv1, dv2, aim, v_drift = brute_force(chaser, target, da, gap, 0.0, deadline - coast, y, z)
    assert (leg.departure_epoch, leg.arrival_epoch) == (epoch(d), epoch(a))
    assert np.linalg.norm(xyz(leg.departure_delta_v) - dv1) < 1e-9
    assert np.linalg.norm(xyz(leg.arrival_delta_v) - dv2) < 1e-9
    assert np.linalg.norm(xyz(leg.aim_point) - aim) < 1e-9
    assert np.linalg.norm(xyz(leg.arrival_velocity) - v_drift) < 1e-12
    assert leg.total_delta_v == pytest.approx(total, abs=2e-9)
    assert leg.time_of_flight.in_seconds() == a - d
    assert repr(leg) == f"LambertLeg(time_of_flight={a - d:g} s, total_delta_v={leg.total_delta_v!r})"
    burns = leg.get_trial_burns()
    assert [b.epoch for b in burns] == [leg.departure_epoch, leg.arrival_epoch]
    assert [b.thruster for b in burns] == [None, None]
    assert np.allclose([xyz(b.delta_v) for b in burns], [dv1, dv2], atol=1e-9, rtol=0)
    # Widening the deadline by whole steps only adds pairs.
    wider = propagation.sweep_lambert_legs(chaser, target, drift, epoch(0), epoch(deadline + 2 * y), span(y), span(z),
                                           N, MU)
    assert wider.total_delta_v <= leg.total_delta_v
    with pytest.raises(TypeError, match="cannot create 'tarvelo.propagation.LambertLeg' instances"):
        propagation.LambertLeg()


def test_sweep_refusals_in_check_order():
    chaser, target = arc(*CHASER), arc(*TARGET)
    drift = propagation.DriftOrbit(10.0, 10.0)
    coast = drift.get_gap_closure_duration(N).in_seconds()

    def sweep(deadline, y=600.0, z=300.0, d=drift, start=0.0, c=chaser):
        return propagation.sweep_lambert_legs(c, target, d, epoch(start), epoch(deadline), span(y), span(z), N, MU)

    span_error = r"^the arrival epoch must be strictly after the initial epoch; span is "
    with pytest.raises(ValueError, match=span_error):
        sweep(0.0)
    for y, z in [(0.0, 300.0), (600.0, 0.0)]:
        with pytest.raises(ValueError, match=r"^the burn schedule is empty"):
            sweep(3600.0, y, z)
    with pytest.raises(ValueError, match=span_error):
        sweep(3600.0, d=propagation.DriftOrbit(10.0, -10.0))  # the coast never closes
    infeasible = r"^the sweep's grid held no feasible candidate"
    with pytest.raises(RuntimeError, match=infeasible):
        sweep(coast)  # the coast alone spends the span
    with pytest.raises(RuntimeError, match=infeasible):
        sweep(coast + 299.0)  # less than one flight step
    # Arcs that cover none of the grid.
    with pytest.raises(RuntimeError, match=infeasible):
        sweep(ARC + 3600.0 + coast, start=ARC + 60.0)
    # Exactly one pair: departure at the start, flight U.
    one = sweep(coast + 1800.0, 1800.0, 1800.0)
    assert (one.departure_epoch, one.arrival_epoch) == (epoch(0), epoch(1800.0))
    # A grid too fine to sweep is refused before any solve, naming the step responsible.
    with pytest.raises(ValueError, match=r"^departure_step is too fine"):
        sweep(coast + 3600.0, 1e-6, 300.0)
    with pytest.raises(ValueError, match=r"^time_of_flight_step is too fine"):
        sweep(coast + 3600.0, 60.0, 1e-3)


def test_sweep_starts_where_the_chaser_arc_starts():
    target = arc(*TARGET)
    late = elements.Ephemeris.from_teme_states(
        "late", [state(*circular(*CHASER[1:], t), t) for t in range(1800, ARC + 1, 60)])
    drift = propagation.DriftOrbit(10.0, 10.0)
    coast = drift.get_gap_closure_duration(N).in_seconds()
    leg = propagation.sweep_lambert_legs(late, target, drift, epoch(0), epoch(3 * 3600 + coast), span(600.0),
                                         span(300.0), N, MU)
    assert leg.departure_epoch >= epoch(1800.0)


def test_handoff():
    r, v = circular(A_TARGET, INC, 0.0, 0.0, 0.0)
    target = state(r, v, 0.0)
    same = propagation.Handoff(target, target)
    assert same.separation_ratio == 0.0 and same.epoch == target.epoch
    assert xyz(same.relative_state.position).tolist() == [0.0, 0.0, 0.0]
    assert same.is_within_envelope(1e-12) and same == propagation.Handoff(target, target)
    assert repr(same) == "Handoff(separation_ratio=0)"
    above = propagation.Handoff(target, state(r * (1 + 7.0 / A_TARGET), v, 0.0))
    assert above.separation_ratio == pytest.approx(0.001, rel=1e-12)
    assert xyz(above.relative_state.position) == pytest.approx([7.0, 0.0, 0.0], abs=1e-9)
    assert above.is_within_envelope(above.separation_ratio)
    assert not above.is_within_envelope(0.5 * above.separation_ratio)
    with pytest.raises(ValueError, match="^targeting requires a chief-relative state tagged RIC, got TEME$"):
        propagation.Handoff(target, state(r, v, 60.0))
    assert propagation.DEFAULT_HANDOFF_SEPARATION_RATIO == 0.001



def test_reaim_leg_from_python():
    """The Python surface: argument checks before any flight and a failed truth flight as RuntimeError.

    Convergence against a numerical force model is tested in C++ (tests/cpp/rpo/reaim_test.cpp), where the
    chaser's integrator can be set to two-body or the degree-2 field; a Python Satellite flies the full
    default force model."""
    from tarvelo import bodies
    drift = propagation.DriftOrbit(10.0, 10.0)
    coast = drift.get_gap_closure_duration(N).in_seconds()
    leg = propagation.sweep_lambert_legs(arc(*CHASER), arc(*TARGET), drift, epoch(0), epoch(3600 + coast),
                                         span(600.0), span(600.0), N, MU)
    stateless = bodies.Satellite()
    with pytest.raises(OverflowError):
        propagation.reaim_leg(stateless, leg, leg.aim_point, MU, -1, 1e-3)
    with pytest.raises(TypeError, match="argument 'desired_arrival'"):
        propagation.reaim_leg(stateless, leg, [0.0, 0.0, 0.0], MU, 6, 1e-3)
    with pytest.raises(RuntimeError, match=r"^a trial propagation of the candidate plan failed: "):
        propagation.reaim_leg(stateless, leg, leg.aim_point, MU, 6, 1e-3)
    with pytest.raises(TypeError, match="cannot create 'tarvelo.propagation.ReAimedLeg' instances"):
        propagation.ReAimedLeg()
    assert (propagation.DEFAULT_REAIM_ITERATIONS, propagation.DEFAULT_REAIM_TOLERANCE) == (6, 0.001)
