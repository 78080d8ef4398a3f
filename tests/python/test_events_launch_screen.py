"""Launch intercept screening against brute-force scans of lamberthub's izzo2015 arcs to python-sgp4
targets, the stacked rocket equation, report order and the configuration errors."""
import math
import os
import random

import lamberthub
import numpy as np
import pytest

from _launch_fixture import EPOCH, G0, MU, SITE, TWO_STAGE, seconds, stage, steering, vehicle
from _launch_screen_fixture import (cheapest_above_ground, heavy_vehicle, ns, pad_teme, target_record, teme_position,
                                    vec)
from tarvelo import bodies, elements, events
from tarvelo.enums import LaunchInterceptMode, PerformancePriority

DIRECT, CO = LaunchInterceptMode.DirectAscent, LaunchInterceptMode.CoOrbital


def cheapest_lambert(r1, v_dep, r2, tof):
    """Both single-revolution branches, tightly converged; (delta-v, arrival velocity) of the cheaper."""
    best = None
    for prograde in (True, False):
        v1, v2 = lamberthub.izzo2015(MU, r1, r2, tof, M=0, prograde=prograde, maxiter=100, atol=1e-14, rtol=1e-14)
        dv = np.linalg.norm(v1 - v_dep)
        if best is None or dv < best[0]:
            best = (dv, v2)
    return best


def brute_force(r1, v_dep, record, offsets_ns, departure_ns=0):
    """The cheapest crossing over the given offsets after departure; the earliest wins ties."""
    best = None
    for offset in offsets_ns:
        r2, _ = teme_position(record, departure_ns + offset)
        dv, v2 = cheapest_lambert(r1, v_dep, r2, offset * 1e-9)
        if best is None or dv < best[0]:
            best = (dv, (departure_ns + offset) * 1e-9, v2)
    return best


def catalogue(members):
    c = bodies.Constellation()
    for key, satellite in members:
        c[key] = satellite
    return c


def assert_matches(record, expected, mode, budget):
    dv, t, v2 = expected
    assert record.mode == mode and record.time_to_intercept == pytest.approx(t, abs=1e-9)
    assert record.min_delta_v == pytest.approx(dv, abs=1e-6)
    assert record.delta_v_slack == pytest.approx(budget - dv, abs=1e-6)
    np.testing.assert_allclose(vec(record.intercept_velocity), v2, atol=1e-6)
    assert record.pc is None
    assert seconds(record.intercept_epoch, EPOCH) == pytest.approx(t, abs=1e-9)


def test_direct_ascent_is_the_cheapest_lambert_arc_on_the_crossing_grid():
    target, record = target_record()
    report = events.screen_launch_intercepts(heavy_vehicle(), SITE, EPOCH, 3600.0, [DIRECT, DIRECT],
                                             events.LaunchScreenConfig(), catalogue([("leo", target)]))
    r1, v_pad = pad_teme()
    expected = brute_force(r1, v_pad, record, [ns(30.0 * k) for k in range(1, 121)])
    assert len(report) == 1
    assert_matches(report.intercepts[0], expected, DIRECT, report.budget)


@pytest.mark.parametrize("horizon", [3600.0, 600.0])
def test_direct_ascent_rests_on_the_cheapest_arc_that_stays_above_the_ground(horizon):
    """The cheapest conic from the pad to this target dives thousands of km into the Earth; the
    record is the cheapest arc that, flown two-body, stays above the ellipsoid, and within ten
    minutes there is none at all, though the arcs through the Earth fit the budget."""
    target, record = target_record(node=0.0, anomaly=4.0)
    report = events.screen_launch_intercepts(heavy_vehicle(), SITE, EPOCH, horizon, [DIRECT],
                                             events.LaunchScreenConfig(), catalogue([("leo", target)]))
    r1, v_pad = pad_teme()
    offsets = [ns(30.0 * k) for k in range(1, int(horizon) // 30 + 1)]
    cheapest, clear, depth = cheapest_above_ground(r1, v_pad, record, offsets)
    assert depth < -400.0 and cheapest[0] < report.budget
    if clear is None:
        assert len(report) == 0
        return
    dv, offset, _, v2 = clear
    assert dv > cheapest[0] + 1.0
    assert len(report) == 1
    assert_matches(report.intercepts[0], (dv, offset * 1e-9, v2), DIRECT, report.budget)


def test_co_orbital_chase_is_the_cheapest_lambert_arc_over_the_revolution_samples():
    target, record = target_record(node=3.3)
    lifter = vehicle()
    turn = steering().with_cutoff(400.0)
    config = events.LaunchScreenConfig().with_co_orbital(events.CoOrbitalScreenConfig(1.2, turn, 2))
    horizon = 9000.0
    report = events.screen_launch_intercepts(lifter, SITE, EPOCH, horizon, [CO], config, catalogue([("leo", target)]))

    flown = elements.AscentProfile.fly_with_priority(lifter, SITE, 1.2, turn, EPOCH, PerformancePriority.Balanced)
    injection = flown.injection_state
    t_inj = ns(seconds(injection.epoch, EPOCH))
    # The active stage's propellant left at injection, upper stages inert (stage 2 burns here).
    mass, (dry_top, _, isp_top, _) = flown.masses[-1], TWO_STAGE[0][1]
    co_budget = G0 * 1e-3 * isp_top * math.log(mass / (2000.0 + dry_top))
    r, v = teme_position(record, t_inj)
    period = 2 * math.pi * math.sqrt((-MU / (2 * (v @ v / 2 - MU / np.linalg.norm(r)))) ** 3 / MU)
    steps = [j * period / 16 for j in range(1, 2 * 16 + 1)]
    offsets = [ns(t) for t in steps if t <= horizon - t_inj * 1e-9]
    expected = brute_force(vec(injection.position), vec(injection.velocity), record, offsets, t_inj)
    assert len(report) == 1 and report.budget == pytest.approx(lifter.total_delta_v, rel=1e-15)
    assert_matches(report.intercepts[0], expected, CO, co_budget)


MEMBERS = [(f"t{k}", k) for k in range(6)]


def screen_columns(order, modes):
    """The report of a Speed screen of six targets given in `order`, as plain columns."""
    members = catalogue([(key, target_record(node=0.4 * k, anomaly=0.7 * k)[0]) for key, k in order])
    config = events.LaunchScreenConfig().with_priority(PerformancePriority.Speed).with_co_orbital(
        events.CoOrbitalScreenConfig(1.2, steering().with_cutoff(400.0), 1))
    r = events.screen_launch_intercepts(heavy_vehicle(), SITE, EPOCH, 5400.0, modes, config, members)
    return (r.target_ids, [str(m) for m in r.modes], r.min_delta_vs, r.times_to_intercept, r.intercept_velocities,
            r.budget)


def test_reports_do_not_depend_on_catalogue_order_and_modes_are_screened_once():
    baseline = screen_columns(MEMBERS, [DIRECT, CO])
    shuffled = MEMBERS[:]
    random.Random(7).shuffle(shuffled)
    assert screen_columns(shuffled, [CO, DIRECT, CO]) == baseline
    assert baseline[2] == sorted(baseline[2]) and {"DirectAscent", "CoOrbital"} <= set(baseline[1])


def test_reports_do_not_depend_on_the_worker_count(run_fresh):
    code = """
        import sys
        sys.path.insert(0, {path!r})
        import tarvelo
        tarvelo.set_thread_count({threads})
        import test_events_launch_screen as T
        print(T.screen_columns(T.MEMBERS, [T.DIRECT, T.CO]))
    """
    here = os.path.dirname(__file__)
    assert run_fresh(code.format(path=here, threads=1)) == run_fresh(code.format(path=here, threads=0))


@pytest.mark.parametrize("stages, payload", [
    ([(2000.0, 18000.0, 300.0, 1e6)], 0.0),
    ([(2000.0, 18000.0, 300.0, 1e6), (500.0, 0.0, 350.0, 1e5)], 1000.0),
    ([(25000.0, 280000.0, 282.0, 5e6), (4000.0, 90000.0, 348.0, 1e6), (900.0, 7000.0, 320.0, 5e4)], 3500.0),
])
def test_budget_is_the_stacked_rocket_equation(stages, payload):
    wet = np.array([d + p for d, p, _, _ in stages])
    dry = np.array([d for d, _, _, _ in stages])
    above = np.array([wet[i + 1:].sum() for i in range(len(stages))]) + payload
    expected = (np.log((above + wet) / (above + dry)) * np.array([s[2] for s in stages]) * G0 * 1e-3).sum()
    lv = bodies.LaunchVehicle([stage(*s) for s in stages], payload)
    report = events.screen_launch_intercepts(lv, SITE, EPOCH, 60.0, [DIRECT], events.LaunchScreenConfig(),
                                             bodies.Constellation())
    assert report.budget == pytest.approx(expected, rel=1e-12) and report.is_empty() and len(report) == 0
    assert (report.launch_epoch, report.max_time_of_flight, report.reach_tolerance) == (EPOCH, 60.0, 1.0)


PREFIX = "invalid launch-screen configuration: "


def co_orbital(max_revs, azimuth=1.2, cutoff=400.0):
    return events.CoOrbitalScreenConfig(azimuth, steering().with_cutoff(cutoff), max_revs)


@pytest.mark.parametrize("config, horizon, modes, message", [
    (events.LaunchScreenConfig().with_reach_tolerance(0.0), 60.0, [DIRECT],
     PREFIX + "reach tolerance 0 km must be finite and > 0"),
    (events.LaunchScreenConfig().with_co_orbital(co_orbital(0)), 60.0, [DIRECT],
     PREFIX + "co-orbital max_revs must be >= 1"),
    (events.LaunchScreenConfig().with_co_orbital(co_orbital(1, math.nan)), 60.0, [DIRECT],
     PREFIX + "co-orbital launch azimuth NaN rad must be finite"),
    (events.LaunchScreenConfig(), math.nan, [DIRECT], PREFIX + "max time-of-flight NaN s must be finite and > 0"),
    (events.LaunchScreenConfig(), -5.0, [DIRECT], PREFIX + "max time-of-flight -5 s must be finite and > 0"),
    (events.LaunchScreenConfig(), 60.0, [], "launch screen requires at least one intercept mode"),
    (events.LaunchScreenConfig(), 60.0, [CO],
     "co-orbital screening requires a CoOrbitalScreenConfig on the screen config"),
    (events.LaunchScreenConfig().with_co_orbital(co_orbital(1, 3.0)), 60.0, [DIRECT, CO],
     "failed to fly the nominal ascent for co-orbital screening: launch azimuth 3 rad is outside the site "
     "range-safety corridor"),
    # Sample counts follow the caller's horizon and revolutions: refused above a million per target.
    (events.LaunchScreenConfig(), 1e9, [DIRECT],
     PREFIX + "max time-of-flight 1000000000 s at a 30 s crossing step gives more than 1000000 "
     "samples per target"),
    (events.LaunchScreenConfig().with_co_orbital(co_orbital(2**64 - 1)), 60.0, [DIRECT],
     PREFIX + "co-orbital max_revs 18446744073709551615 at 16 samples per revolution gives more than 1000000 "
     "samples per target"),
])
def test_configuration_errors_in_order(config, horizon, modes, message):
    with pytest.raises(ValueError) as raised:
        events.screen_launch_intercepts(vehicle(), SITE, EPOCH, horizon, modes, config, bodies.Constellation())
    assert str(raised.value) == message


def test_direct_only_ignores_a_missing_co_orbital_config_and_short_horizons_flag_nothing():
    target, _ = target_record()
    report = events.screen_launch_intercepts(heavy_vehicle(), SITE, EPOCH, 29.0, [DIRECT],
                                             events.LaunchScreenConfig(), catalogue([("leo", target)]))
    assert report.is_empty()
    with pytest.raises(TypeError, match="modes"):
        events.screen_launch_intercepts(vehicle(), SITE, EPOCH, 60.0, "DirectAscent", events.LaunchScreenConfig(),
                                        bodies.Constellation())


def record(target_id, dv, t, slack=0.5):
    return events.LaunchIntercept(target_id, DIRECT, dv, t, EPOCH, slack)


def test_report_order_columns_and_texts():
    nan_neg = -math.nan  # the sign bit set: before -inf
    assert math.copysign(1.0, nan_neg) < 0
    given = [record("a", 1.0, 5.0), record("B", 1.0, 5.0), record("AB", 1.0, 5.0), record("A", 1.0, 5.0),
             record("x", math.nan, 1.0), record("y", math.inf, 1.0), record("z", nan_neg, 1.0),
             record("p", 0.0, 1.0), record("m", -0.0, 1.0), record("e", 1.0, 4.0)]
    report = events.LaunchInterceptReport(EPOCH, 100.0, 9.0, 1.0).with_intercepts(tuple(given))
    assert report.target_ids == ["z", "m", "p", "e", "A", "AB", "B", "a", "y", "x"]
    assert events.LaunchInterceptReport(EPOCH, 1.0, 2.0, 3.0).with_intercepts(report.intercepts).target_ids == \
        report.target_ids
    velocities = report.intercept_velocities
    assert len(velocities) == 30 and all(math.isnan(x) for x in velocities) and report.pcs == [None] * 10
    assert repr(record("A", 1.0, 10.0)) == "LaunchIntercept(target_id='A', mode='DirectAscent', min_delta_v=1)"
    assert repr(report) == "LaunchInterceptReport(intercepts=10, budget=9)"
    v = elements.CartesianVector(1.0, 2.0, 3.0)
    with_v = record("A", 1.0, 10.0).with_intercept_velocity(v)
    assert (with_v.intercept_velocity.x, with_v.pc, with_v.target_id) == (1.0, None, "A")
    assert report.with_intercepts([]).is_empty()
    for bad in ("A", (r for r in given), set()):
        with pytest.raises(TypeError, match="intercepts"):
            report.with_intercepts(bad)


def test_configuration_defaults_and_copies():
    config = events.LaunchScreenConfig()
    assert (config.priority, config.reach_tolerance, config.co_orbital) == (PerformancePriority.Balanced, 1.0, None)
    co = co_orbital(3)
    changed = config.with_co_orbital(co).with_reach_tolerance(2.5)
    assert config.co_orbital is None and changed.reach_tolerance == 2.5
    assert (changed.co_orbital.max_revs, changed.co_orbital.launch_azimuth, changed.co_orbital.steering.cutoff) == \
        (3, 1.2, 400.0)
