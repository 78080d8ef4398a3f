"""Relative-orbit family parameters, insertions and their admissibility, against the
Clohessy-Wiltshire motion restated in numpy and the published family geometries (Fehse 2003, ch. 3)."""
import math

import numpy as np
import pytest

from tarvelo.enums import RelativeOrbitFamily, TimeSystem
from tarvelo.propagation import (ClohessyWiltshireModel, DriftParameters, FamilyInsertion, FamilyRejection,
                                 FMCParameters, NMCParameters, PerchParameters, RPOConstraints, judge_insertion,
                                 reachable_families)
from tarvelo.time import ModifiedJulianDate, TimeSpan

N = math.sqrt(398600.4418 / 7000.0 ** 3)
MODEL = ClohessyWiltshireModel(N)
PERIOD = 2 * math.pi / N
EPOCH = ModifiedJulianDate(60310, 0, TimeSystem.UTC)
STEP = TimeSpan.from_seconds(60)


def vec(v):
    return np.array([v.x, v.y, v.z])


def phi(t):
    """Clohessy & Wiltshire (1960) on (position, rotating-frame velocity)."""
    n = N
    s, c, nt = math.sin(n * t), math.cos(n * t), n * t
    return np.array([
        [4 - 3 * c, 0, 0, s / n, 2 * (1 - c) / n, 0],
        [6 * (s - nt), 1, 0, -2 * (1 - c) / n, (4 * s - 3 * nt) / n, 0],
        [0, 0, c, 0, 0, s / n],
        [3 * n * s, 0, 0, c, 2 * s, 0],
        [-6 * n * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -n * s, 0, 0, c],
    ])


def hill(state):
    p, v = vec(state.position), vec(state.velocity)
    return np.concatenate([p, [v[0] + N * p[1], v[1] - N * p[0], v[2]]])


def at(seconds):
    return EPOCH + TimeSpan.from_seconds(seconds)


def test_nmc_insertion_state_and_closure():
    a, phase, b, yc = 2.0, 0.7, 0.5, 0.3
    params = NMCParameters(a).with_in_plane_phase(phase).with_cross_track(b, 1.9).with_in_track_center_offset(yc)
    insertion = params.insert(MODEL, EPOCH)
    h = hill(insertion.insertion_state)
    expected = [a / 2 * math.cos(phase), yc - a * math.sin(phase), b * math.cos(1.9),
                -(a / 2) * N * math.sin(phase), -a * N * math.cos(phase), -b * N * math.sin(1.9)]
    np.testing.assert_allclose(h, expected, atol=1e-15)
    trajectory = insertion.trajectory
    assert trajectory.end_epoch == at(PERIOD) and trajectory.burn_epochs == []
    closed = trajectory.get_relative_state(0, trajectory.end_epoch)
    assert np.linalg.norm(vec(closed.position) - h[:3]) < 1e-9
    assert repr(insertion) == "FamilyInsertion(family=NMC, segments=1)"
    assert insertion.family == RelativeOrbitFamily.NMC
    with pytest.raises(TypeError, match="cannot create"):
        FamilyInsertion()


def test_nmc_derived_geometry():
    p = NMCParameters(10.0)
    assert (p.radial_semi_minor_axis, p.revolutions, p.minimum_rc_separation, p.reaches_the_r_bar) == (5, 1, 0, True)
    assert p.with_in_track_center_offset(10.0).reaches_the_r_bar
    assert not p.with_in_track_center_offset(10.5).reaches_the_r_bar
    q = p.with_cross_track_in_quadrature(3.0)
    assert q.minimum_rc_separation == pytest.approx(3.0, abs=1e-12)
    assert q.with_in_plane_phase(1.0).cross_track_phase == pytest.approx(math.pi / 2)
    for bad in (0.0, float("nan"), -2.0):
        assert p.with_revolutions(bad).revolutions == 1
    assert p == NMCParameters(10.0) and p != q
    with pytest.raises(TypeError):
        hash(p)
    with pytest.raises(TypeError):
        p < q
    with pytest.raises(ValueError, match="^in_track_semi_major_axis must be finite and strictly positive, got -1$"):
        NMCParameters(-1.0)
    # The closest radial/cross-track approach, brute-forced over a period.
    u = np.linspace(0, 2 * np.pi, 200001)
    r = np.hypot(5 * np.cos(u + 0.3), 2 * np.cos(u + 1.1))
    s = NMCParameters(10.0).with_in_plane_phase(0.3).with_cross_track(2.0, 1.1).minimum_rc_separation
    assert s == pytest.approx(r.min(), abs=1e-6)


def test_perch_holds_and_drift_drifts():
    perch = PerchParameters(2.0, TimeSpan.from_seconds(3000)).insert(MODEL, EPOCH)
    np.testing.assert_allclose(vec(perch.insertion_state.velocity), [-2 * N, 0, 0], atol=1e-18)
    for t in (0.0, 1234.0, 3000.0):
        np.testing.assert_allclose(vec(perch.trajectory.get_relative_state(0, at(t)).position), [0, 2, 0], atol=1e-12)
    with pytest.raises(ValueError, match="^a perch needs a finite non-zero in-track offset and a strictly positive "
                                         "hold, got offset 2 km and 0 s$"):
        PerchParameters(2.0, TimeSpan.from_seconds(0))

    drift = DriftParameters.co_elliptic(0.5, 20.0)
    insertion = drift.insert(MODEL, EPOCH)
    tc = drift.get_time_to_closest_approach(MODEL)
    assert tc == pytest.approx(20.0 / (1.5 * N * 0.5))
    np.testing.assert_allclose(hill(insertion.insertion_state), [0.5, 20.0, 0, 0, -1.5 * N * 0.5, 0], atol=1e-15)
    assert insertion.trajectory.end_epoch == at(2 * tc)
    for t in (0.0, 0.3 * tc, tc, 1.7 * tc):
        p = vec(insertion.trajectory.get_relative_state(0, at(t)).position)
        assert p[0] == pytest.approx(0.5, abs=1e-9)
        assert p[1] == pytest.approx(20.0 - 1.5 * N * 0.5 * t, abs=1e-6)
    assert drift.cpa_range == 0.5 and repr(insertion) == "FamilyInsertion(family=Drift, segments=1)"
    behind = DriftParameters(-5.0, 1.0, 20.0)
    assert not behind.is_above_the_target
    assert behind.insert(MODEL, EPOCH).insertion_state.position.y < 0
    five = DriftParameters(5.0, 0.0, 20.0)
    assert five.cpa_range == 5 and five.with_radial_oscillation(5.0).crosses_the_v_bar
    assert five.with_radial_oscillation(-1.0) == five
    assert DriftParameters(5.0, 3.0, 20.0).with_radial_oscillation(2.0).cpa_range == 3.0
    with pytest.raises(ValueError, match="^a co-elliptic corridor needs a finite non-zero radial offset"):
        DriftParameters.co_elliptic(0.0, 1.0)
    assert DriftParameters(1.0, -0.0, 1.0).cross_track_amplitude == 0


def test_drift_cpa_on_the_search_path_matches_a_brute_force_of_the_inserted_motion():
    drift = DriftParameters(0.4, 0.3, 6.0).with_radial_oscillation(0.6)
    insertion = drift.insert(MODEL, EPOCH)
    h = hill(insertion.insertion_state)
    end = 2 * drift.get_time_to_closest_approach(MODEL)
    ranges = [np.linalg.norm((phi(t) @ h)[:3]) for t in np.linspace(0, end, 200001)]
    assert drift.cpa_range == pytest.approx(min(ranges), abs=1e-6)


def test_fmc_vertices_and_impulses():
    quarter = FMCParameters(1.0, math.pi / 2, 0.0, 1)
    vertices = quarter.get_vertices()
    np.testing.assert_allclose([vec(v) for v in vertices], [[1, 0, 0], [0, 1, 0]], atol=1e-15)
    single = quarter.insert(MODEL, EPOCH)
    assert single.trajectory.segment_count == 1 and single.trajectory.burn_epochs == []

    arc = FMCParameters(2.0, math.pi, 0.4, 4).with_duration(TimeSpan.from_seconds(2000))
    insertion = arc.insert(MODEL, EPOCH)
    trajectory = insertion.trajectory
    tau = 500.0
    assert trajectory.burn_epochs == [at(tau), at(2 * tau), at(3 * tau)]
    points = [vec(v) for v in arc.get_vertices()]
    for j, expected in enumerate(points):
        segment = min(j, 3)
        p = vec(trajectory.get_relative_state(segment, at(j * tau)).position)
        np.testing.assert_allclose(p, expected, atol=1e-9)
        assert np.linalg.norm(p) == pytest.approx(2.0, abs=1e-9)
    # Each impulse is the departure velocity of the next leg minus the arrival of the last,
    # restated: the departure that carries vertex j to vertex j + 1 in tau.
    m = phi(tau)
    departures = [np.linalg.solve(m[:3, 3:], points[k + 1] - m[:3, :3] @ points[k]) for k in range(4)]
    for j in range(1, 4):
        arrival = m[3:, :3] @ points[j - 1] + m[3:, 3:] @ departures[j - 1]
        before = trajectory.get_relative_state(j - 1, at(j * tau))
        after = trajectory.get_relative_state(j, at(j * tau))
        np.testing.assert_allclose(vec(after.velocity) - vec(before.velocity), departures[j] - arrival, atol=1e-12)
    assert repr(arc.get_duration(MODEL)) == repr(TimeSpan.from_seconds(2000))
    assert arc.with_duration(TimeSpan.from_seconds(-5)) == arc
    assert FMCParameters(2.0, math.pi, 0.4, 4).get_duration(MODEL).in_seconds() == pytest.approx(math.pi / N, abs=1e-9)
    # A leg of one whole relative period cannot move the radial end point: half a circle is unreachable.
    whole_period = FMCParameters(1.0, math.pi, 0.0, 1).with_duration(TimeSpan.from_seconds(PERIOD))
    with pytest.raises(ValueError, match="^no burn at these epochs can reach this target: the schedule does not"):
        whole_period.insert(MODEL, EPOCH)
    with pytest.raises(ValueError, match="^a forced-motion arc needs a positive range and arc span, a finite plane "
                                         "angle, and at least one leg, got 1 km, 1 rad, 0 rad, 0 legs$"):
        FMCParameters(1.0, 1.0, 0.0, 0)
    with pytest.raises(OverflowError):
        FMCParameters(1.0, 1.0, 0.0, -1)
    assert repr(arc) == f"FMCParameters(range=2, arc_span={math.pi!r}, leg_count=4)"


def test_reachable_families_table():
    cases = [(True, True, [RelativeOrbitFamily.NMC, RelativeOrbitFamily.FMC, RelativeOrbitFamily.PERCH,
                           RelativeOrbitFamily.DRIFT]),
             (True, False, [RelativeOrbitFamily.NMC, RelativeOrbitFamily.PERCH]),
             (False, True, [RelativeOrbitFamily.DRIFT]),
             (False, False, [])]
    for v_bar, r_bar, expected in cases:
        gates = RPOConstraints()
        gates.allow_v_bar_crossing, gates.allow_r_bar_crossing = v_bar, r_bar
        assert reachable_families(gates) == expected


def gates(v_bar, r_bar):
    g = RPOConstraints()
    g.allow_v_bar_crossing, g.allow_r_bar_crossing = v_bar, r_bar
    return g


def test_judge_insertion_table():
    nmc = NMCParameters(1.0).insert(MODEL, EPOCH)
    slid = NMCParameters(1.0).with_in_track_center_offset(1.5).insert(MODEL, EPOCH)
    perch = PerchParameters(2.0, TimeSpan.from_seconds(3000)).insert(MODEL, EPOCH)
    drift = DriftParameters(0.5, 0.0, 5.0).insert(MODEL, EPOCH)
    swinging = DriftParameters(0.5, 0.0, 5.0).with_radial_oscillation(0.8).insert(MODEL, EPOCH)
    fmc = FMCParameters(1.0, 2 * math.pi, 0.0, 4).insert(MODEL, EPOCH)
    zero = TimeSpan.from_seconds(0)
    cases = [
        (nmc, gates(True, True), zero, None),
        (nmc, gates(True, False), STEP, (False, True)),
        (slid, gates(True, False), STEP, None),
        (nmc, gates(False, False), STEP, (True, True)),
        (fmc, gates(False, False), STEP, (True, True)),
        (perch, gates(False, True), STEP, (True, False)),
        (perch, gates(True, False), STEP, None),
        (drift, gates(False, True), STEP, None),
        (drift, gates(True, False), STEP, (False, True)),
        (swinging, gates(False, True), STEP, (True, False)),
        (perch, gates(True, False), zero, (False, True)),
        (drift, gates(False, False), zero, (True, True)),
    ]
    for insertion, constraints, step, expected in cases:
        got = judge_insertion(insertion, constraints, step)
        if expected is None:
            assert got is None, (insertion, constraints)
        else:
            assert (got.violates_v_bar, got.violates_r_bar) == expected, (insertion, constraints)
            assert got.family == insertion.family
    both = judge_insertion(nmc, gates(False, False), STEP)
    assert str(both) == "NMC rejected: it crosses or occupies both the v-bar and the r-bar"
    assert repr(judge_insertion(perch, gates(True, False), zero)) == \
        "FamilyRejection('Perch rejected: it crosses or occupies the r-bar')"
    assert both == judge_insertion(nmc, gates(False, False), STEP)
    with pytest.raises(TypeError, match="cannot create"):
        FamilyRejection()
