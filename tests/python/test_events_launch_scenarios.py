"""Intercept truth scenarios: the departure lies on lamberthub's arc for the chosen crossing (up to
the full-force correction), the interceptor meets the python-sgp4 target at the intercept epoch,
and the scenario errors."""
import math
import shutil

import lamberthub
import numpy as np
import pytest

import _fixture_data
from _launch_fixture import EPOCH, MU, SITE, seconds, steering, vehicle
from _launch_screen_fixture import (cheapest_above_ground, geodetic_height, ns, pad_teme, target_record, teme_position,
                                    vec)
from tarvelo import events
from tarvelo.enums import BurnExecutionMode, InterceptEndgame, LaunchScenarioKind, ReferenceFrame

IMPULSIVE, FINITE = BurnExecutionMode.Impulsive, BurnExecutionMode.Finite


@pytest.fixture(autouse=True)
def sun_and_moon(tmp_path_factory, monkeypatch):
    """The fixture tables plus the Horizons files of the Sun and Moon, which the truth arcs' force
    model reads, in a directory of their own so other modules keep the tables without them."""
    directory = tmp_path_factory.getbasetemp() / "launch-data"
    if not directory.exists():
        shutil.copytree(_fixture_data.install(), directory)
        for name in ("sun.441", "moon.441"):
            shutil.copy(_fixture_data.SUN_MOON / name, directory / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(directory))


def config(mode):
    return events.ScenarioConfig().with_max_time_of_flight(3600.0).with_burn_mode(mode)


def miss(scenario, record):
    epoch = scenario.report.intercept_epoch
    hit = scenario.interceptor.get_state_at_epoch(epoch, ReferenceFrame.TEME)
    return np.linalg.norm(vec(hit.position) - teme_position(record, ns(seconds(epoch, EPOCH)))[0])


def test_high_velocity_departure_follows_the_lambert_arc_of_its_crossing():
    target, record = target_record()
    scenario = events.high_velocity_intercept(SITE, EPOCH, target, config(IMPULSIVE))
    report = scenario.report
    r1, v_pad = pad_teme()
    offsets = [ns(30.0 * k) for k in range(1, 121)]
    best = None
    for offset in offsets:
        r2, _ = teme_position(record, offset)
        for prograde in (True, False):
            v1, _ = lamberthub.izzo2015(MU, r1, r2, offset * 1e-9, prograde=prograde, maxiter=100, atol=1e-14,
                                        rtol=1e-14)
            if best is None or np.linalg.norm(v1 - v_pad) < best[0]:
                best = (np.linalg.norm(v1 - v_pad), offset, v1)
    dv, offset, v1 = best
    assert report.departure_delta_v == pytest.approx(dv, abs=1e-6)
    assert ns(seconds(report.intercept_epoch, EPOCH)) == offset
    first = scenario.interceptor.ephemeris.get_states()[0]
    assert np.linalg.norm(vec(first.position) - r1) < 1e-9
    # The corrected departure leaves the two-body arc only by what J2 and the Sun and Moon bend
    # over 40 minutes: metres per second, against a 7.5 km/s burn.
    assert np.linalg.norm(vec(first.velocity) - v1) < 0.02
    assert miss(scenario, record) < 1e-5
    assert (report.kind, report.injection_epoch, report.settle_epoch, report.staged, report.transfer_burn_epochs) == \
        (LaunchScenarioKind.HighVelocity, None, None, None, [])
    assert seconds(report.tail_end_epoch, report.intercept_epoch) == 600.0 and report.launch_epoch == EPOCH
    # The interceptor falls back to the ground within the tail: its arc keeps the states above it.
    flown = scenario.interceptor.ephemeris.get_states()
    assert min(np.linalg.norm(vec(s.position)) for s in flown) > 6356.0
    assert 0.0 < seconds(flown[-1].epoch, report.intercept_epoch) < 600.0
    assert scenario.interceptor is scenario.interceptor and scenario.report is not scenario.report
    assert events.LaunchScenarioReport.from_json(report.to_json()).to_json() == report.to_json()


def test_high_velocity_intercept_flies_above_the_ground_or_refuses_naming_it():
    """The cheapest conic from the pad to this target passes deep through the Earth: the scenario
    is seeded with the cheapest arc above the ground and its flown truth arc stays above the
    ellipsoid; within ten minutes no arc does, and the refusal says so."""
    target, record = target_record(node=0.0, anomaly=4.0)
    r1, v_pad = pad_teme()
    cheapest, clear, _ = cheapest_above_ground(r1, v_pad, record, [ns(30.0 * k) for k in range(1, 121)])
    scenario = events.high_velocity_intercept(SITE, EPOCH, target, config(IMPULSIVE))
    report = scenario.report
    assert report.departure_delta_v == pytest.approx(clear[0], abs=1e-6) and clear[0] > cheapest[0] + 1.0
    assert ns(seconds(report.intercept_epoch, EPOCH)) == clear[1]
    # Off the 60 s grid the target's cached truth arc is interpolated: a fraction of a metre.
    assert miss(scenario, record) < 1e-3
    flown = [s for s in scenario.interceptor.ephemeris.get_states()
             if seconds(s.epoch, report.intercept_epoch) <= 0.0]
    assert geodetic_height(np.array([vec(s.position) for s in flown]).T).min() > -1e-3
    with pytest.raises(ValueError) as raised:
        events.high_velocity_intercept(SITE, EPOCH, target, config(IMPULSIVE).with_max_time_of_flight(600.0))
    assert str(raised.value) == "every Lambert arc from the pad to a crossing of the target passes below the ground"


def test_finite_burn_hits_and_its_propellant_is_the_engines_flow_over_the_burn():
    target, record = target_record()
    scenario = events.high_velocity_intercept(SITE, EPOCH, target, config(FINITE))
    report = scenario.report
    assert miss(scenario, record) < 1e-3
    flow = 5.0e7 / (450.0 * 9.80665)  # the scenario engine, kg/s
    assert report.propellant_consumed == pytest.approx(flow * report.departure_burn_duration, rel=1e-12)
    # 100 t at ignition (1 t of structure and 99 t of propellant): the rocket equation bounds the Δv.
    burnt = 1.0 - math.exp(-report.departure_delta_v / (450.0 * 0.00980665))
    assert report.propellant_consumed == pytest.approx(1.0e5 * burnt, rel=0.01)
    assert any(t.id == "scenario-main" for t in scenario.interceptor.thrusters)


def test_co_orbital_chase_departs_from_the_injection():
    target, record = target_record(node=3.3)
    turn = steering().with_cutoff(400.0)
    scenario = events.co_orbital_intercept(vehicle(), SITE, 1.2, turn, EPOCH, target, config(IMPULSIVE))
    report = scenario.report
    assert report.kind == LaunchScenarioKind.CoOrbital and seconds(report.injection_epoch, EPOCH) == 400.0
    # Off the 60 s grid the target's cached truth arc is interpolated: a fraction of a metre.
    assert miss(scenario, record) < 1e-3
    hit, truth = (s.get_state_at_epoch(report.intercept_epoch, ReferenceFrame.TEME) for s in
                  (scenario.interceptor, scenario.target))
    assert np.linalg.norm(vec(hit.position) - vec(truth.position)) < 1e-5
    assert scenario.target.ephemeris.get_states()[0].epoch == EPOCH


@pytest.mark.parametrize("call, message", [
    (lambda t: events.high_velocity_intercept(SITE, EPOCH, t, config(IMPULSIVE).with_endgame(
        InterceptEndgame.Rendezvous)), "rendezvous endgame is only supported for co-orbital intercepts"),
    (lambda t: events.high_velocity_intercept(SITE, EPOCH, t, config(IMPULSIVE).with_max_time_of_flight(20.0)),
     "the reused intercept screen found no crossing within bounds"),
    (lambda t: events.co_orbital_intercept(vehicle(), SITE, 3.0, steering(), EPOCH, t),
     "the co-orbital injection ascent failed: launch azimuth 3 rad is outside the site range-safety corridor"),
    (lambda t: events.high_velocity_intercept(SITE, EPOCH, t, config(IMPULSIVE).with_max_time_of_flight(1e9)),
     "invalid scenario configuration: max time-of-flight 1000000000 s at a 30 s crossing step gives more than "
     "1000000 samples per target"),
])
def test_scenario_errors(call, message):
    with pytest.raises(ValueError) as raised:
        call(target_record()[0])
    assert str(raised.value) == message


def test_scenario_configuration():
    c = events.ScenarioConfig()
    assert (c.burn_mode, c.endgame) == (FINITE, InterceptEndgame.KineticHit)
    changed = c.with_endgame(InterceptEndgame.Rendezvous)
    assert (changed.endgame, changed.burn_mode, c.endgame) == (InterceptEndgame.Rendezvous, FINITE,
                                                                 InterceptEndgame.KineticHit)
    assert c.with_dispersion(events.BurnDispersion(0.1, 0.0, 0.0, 1)).with_dispersion(None) is not None
