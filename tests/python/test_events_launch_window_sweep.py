"""Launch-window sweeps: the at-risk union is the best per-epoch screen record of each (target,
mode), the views fold their per-epoch results once, and the configuration errors come in order."""
import logging
import math

import pytest

from _launch_fixture import EPOCH, SITE, steering, vehicle
from _launch_screen_fixture import heavy_vehicle, target_record
from tarvelo import bodies, events
from tarvelo.enums import LaunchInterceptMode, PerformancePriority
from tarvelo.time import ModifiedJulianDate

DIRECT, CO = LaunchInterceptMode.DirectAscent, LaunchInterceptMode.CoOrbital
SPEED = PerformancePriority.Speed
WINDOW = events.LaunchWindow(EPOCH, ModifiedJulianDate(EPOCH.days, EPOCH.nanoseconds + 1200 * 10**9,
                                                       EPOCH.time_system))


def config():
    return events.WindowSweepConfig(1.2, steering().with_cutoff(400.0)).with_priority(SPEED)


def catalogue():
    c = bodies.Constellation()
    for k in range(3):
        c[f"t{k}"] = target_record(node=3.0 + 0.3 * k, anomaly=2.0 + 0.5 * k)[0]
    return c


def test_at_risk_union_keeps_each_pairs_cheapest_epoch_and_views_fold_once():
    lv, members = heavy_vehicle(), catalogue()
    swept = events.sweep_launch_window(lv, SITE, WINDOW, 3600.0, config().with_modes([DIRECT, CO]), members)
    epochs = WINDOW.epochs(SPEED)
    assert swept.epochs == epochs and len(epochs) == 3

    screen_config = events.LaunchScreenConfig().with_priority(SPEED).with_co_orbital(
        events.CoOrbitalScreenConfig(1.2, steering().with_cutoff(400.0), 3))
    best = {}
    for epoch in epochs:
        report = events.screen_launch_intercepts(lv, SITE, epoch, 3600.0, [DIRECT, CO], screen_config, members)
        for record in report.intercepts:
            key = (record.target_id, repr(record.mode))
            if key not in best or record.min_delta_v < best[key][1].min_delta_v:
                best[key] = (epoch, record)
    union = swept.at_risk_report
    got = {(w.intercept.target_id, repr(w.intercept.mode)): (w.launch_epoch, w.intercept.min_delta_v) for w in
           union.intercepts}
    assert got == {k: (e, r.min_delta_v) for k, (e, r) in best.items()} and len(union) == len(best) > 0
    dvs = [w.intercept.min_delta_v for w in union.intercepts]
    assert dvs == sorted(dvs) and all(w.intercept.pc is None for w in union.intercepts)
    assert (union.budget, union.max_time_of_flight, union.reach_tolerance) == (lv.total_delta_v, 3600.0, 1.0)

    view = swept.injection_envelope
    assert swept.injection_envelope is view and view.envelopes is view.envelopes and len(view) == 3
    assert view.total_samples == sum(len(env) for env in view.envelopes)
    low, high = view.inclination_band
    assert 0.0 <= low <= high <= math.pi and view.perigee_range[0] <= view.apogee_range[1]
    view.envelopes.append(None)
    assert len(view) == 3 and len(view.envelopes) == 4 and not view.is_empty()
    divert = swept.reachable_set
    assert len(divert) == 3 and divert.total_samples == sum(len(s) for s in divert.sets) and divert.max_extent > 0.0
    assert swept.window is not swept.window


def test_refined_union_and_single_epoch_window():
    single = events.LaunchWindow(EPOCH, EPOCH)
    refined = events.sweep_launch_window(heavy_vehicle(), SITE, single, 3600.0,
                                         config().with_pc_refinement(events.PcRefinementConfig()), catalogue())
    assert refined.epochs == [EPOCH] and len(refined.reachable_set) == 1
    assert all(w.intercept.pc is not None and w.launch_epoch == EPOCH for w in refined.at_risk_report.intercepts)
    empty = events.sweep_launch_window(vehicle(), SITE, single, 3600.0, config(), bodies.Constellation())
    assert empty.at_risk_report.is_empty() and empty.at_risk_report.intercepts == []


def test_configuration_defaults():
    c = events.WindowSweepConfig(1.0, steering())
    assert (c.priority, c.modes, c.max_revs, c.reach_tolerance, c.divert_fraction, c.divert_lookahead,
            c.divert_cone, c.uses_pc_refinement) == (PerformancePriority.Balanced, [DIRECT], 3, 1.0, 0.5, 300.0, None,
                                                     False)
    assert c.with_divert_cone(0.2).divert_cone == 0.2 and c.divert_cone is None
    assert c.with_max_revs(0).max_revs == 0
    with pytest.raises(OverflowError):
        c.with_max_revs(-1)
    with pytest.raises(TypeError):
        events.WindowIntercept()


PREFIX = "invalid window-sweep configuration: "


@pytest.mark.parametrize("change, horizon, message", [
    (lambda c: c.with_modes([]), 0.0, "window sweep requires at least one intercept mode"),
    (lambda c: c, 0.0, PREFIX + "max time-of-flight 0 s must be finite and > 0"),
    (lambda c: c.with_reach_tolerance(-1.0), 60.0, PREFIX + "reach tolerance -1 km must be finite and > 0"),
    (lambda c: c.with_divert_fraction(2.0), 60.0, PREFIX + "divert fraction 2 must be finite and within [0, 1]"),
    (lambda c: c.with_divert_lookahead(-1.0), 60.0, PREFIX + "divert look-ahead -1 s must be finite and >= 0"),
    (lambda c: c.with_modes([CO]).with_max_revs(0), 60.0,
     "at-risk screen failed at a swept epoch: invalid launch-screen configuration: co-orbital max_revs must be >= 1"),
    (lambda c: c.with_pc_refinement(events.PcRefinementConfig(events.LaunchDispersion.isotropic(-1.0, 0.0))), 60.0,
     "Pc refinement of the window at-risk report failed: invalid launch dispersion: dispersion sigma -1 must be "
     "finite and >= 0"),
])
def test_sweep_errors(change, horizon, message):
    with pytest.raises(ValueError) as raised:
        events.sweep_launch_window(vehicle(), SITE, events.LaunchWindow(EPOCH, EPOCH), horizon, change(config()),
                                   bodies.Constellation())
    assert str(raised.value) == message


@pytest.mark.parametrize("seconds,horizon,modes,needed", [
    (86400.0, 300.0, [DIRECT], 722),     # a day in three flights
    (1200.0, 3600.0, [DIRECT], 12),      # 600 s apart: a target reachable for 205 s of liftoff can fall between
    (1200.0, 60.0, [DIRECT], 22),        # short flights screen only their own minute
    (300.0, 3600.0, [DIRECT], 4),        # just past the bound
    (200.0, 3600.0, [DIRECT], None),     # 100 s apart: sampled
    (600.0, 3600.0, [DIRECT, CO], 32),   # co-orbital phasing changes within 20 s of liftoff
    (30.0, 3600.0, [CO], None),
])
def test_a_window_swept_more_sparsely_than_access_changes_is_reported(caplog, seconds, horizon, modes, needed):
    """Three epochs stand for a window only when neighbours are closer than the at-risk view's
    access changes (two minutes for direct ascent, 20 s for co-orbital phasing), than a flight
    screens (its time of flight) and than the pad's plane turns (ten minutes): a sparser sweep says
    how many epochs the window needs, so an empty at-risk list is not read as no risk."""
    end = ModifiedJulianDate(EPOCH.days, EPOCH.nanoseconds + int(seconds * 1e9), EPOCH.time_system)
    with caplog.at_level(logging.WARNING, logger="tarvelo.events.launch"):
        swept = events.sweep_launch_window(vehicle(), SITE, events.LaunchWindow(EPOCH, end), horizon,
                                           config().with_modes(modes), bodies.Constellation())
    assert len(swept.epochs) == 3
    warnings = [r.getMessage() for r in caplog.records if r.name == "tarvelo.events.launch"]
    if needed is None:
        assert warnings == []
    else:
        assert len(warnings) == 1 and f"about {needed} epochs would be needed" in warnings[0]
        assert f"3 liftoff epochs {seconds / 2:g} s apart" in warnings[0]


def test_a_sub_orbital_interceptor_keeps_its_at_risk_view():
    """A direct-ascent interceptor that cannot reach orbit has no injection envelope, but the
    targets it can reach are the point of the sweep: they are those of the single-epoch screen."""
    sub = vehicle(([(3000.0, 30000.0, 280.0, 8.0e5)], 300.0))
    members = bodies.Constellation()
    for key, node, anomaly in [("over", 0.0, 10 * math.pi / 6), ("far", math.pi, 0.0)]:
        members[key] = target_record(node=node, anomaly=anomaly)[0]
    single = events.LaunchWindow(EPOCH, EPOCH)
    swept = events.sweep_launch_window(sub, SITE, single, 900.0, config(), members)
    screen = events.screen_launch_intercepts(sub, SITE, EPOCH, 900.0, [DIRECT],
                                             events.LaunchScreenConfig().with_priority(SPEED), members)
    assert [r.target_id for r in screen.intercepts] == ["over"]
    assert [(w.intercept.target_id, w.intercept.min_delta_v) for w in swept.at_risk_report.intercepts] == [
        ("over", screen.intercepts[0].min_delta_v)]
    envelope = swept.injection_envelope
    assert envelope.is_empty() and envelope.envelopes == [] and envelope.not_applicable_reason.startswith(
        "no admissible injection orbit over ")
    assert len(swept.reachable_set) == 1
    # A vehicle that reaches orbit has its envelopes.
    assert events.sweep_launch_window(heavy_vehicle(), SITE, single, 900.0, config(),
                                      members).injection_envelope.not_applicable_reason is None
