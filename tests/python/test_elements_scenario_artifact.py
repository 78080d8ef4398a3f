"""Scenario artifacts from Python: a generated intercept scenario written as standard JSON (checked
with the json module) and read back to the identical text, event ordering, argument refusals and
the reader's texts."""
import json
import re

import pytest

from _launch_fixture import EPOCH, SITE
from _launch_screen_fixture import target_record
from test_events_launch_scenarios import config, sun_and_moon  # noqa: F401 (autouse fixture)
from tarvelo import elements, events
from tarvelo.enums import BurnExecutionMode

HOUR_NS = 3_600_000_000_000


def strict_loads(text):
    """json.loads that refuses the NaN and Infinity tokens standard JSON does not have."""
    def refuse(token):
        raise ValueError(token)
    return json.loads(text, parse_constant=refuse)


def epoch_json(days, ns, system="UTC"):
    return {"days": days, "nanoseconds": ns, "time_system": system}


def maneuver(ns, satellite_id="bus"):
    return events.ManeuverEvent.from_json(json.dumps(
        {"satellite_id": satellite_id, "epoch": epoch_json(60000, ns), "delta_v": {"inner": [1.0, 0.0, 0.0]}}))


def separation(ns):
    state = {"epoch": epoch_json(60000, ns), "position": {"inner": [7000.0, 0.0, 0.0]},
             "velocity": {"inner": [0.0, 7.5, 0.0]}, "acceleration": None, "reference_frame": "TEME"}
    return events.SeparationEvent.from_json(json.dumps(
        {"parent_id": "bus", "child_id": "cubesat", "epoch": epoch_json(60000, ns),
         "delta_v": {"inner": [0.001, 0.0, 0.0]}, "delta_v_frame": "RIC", "parent_state_at_separation": state,
         "child_state_at_separation": state, "child_mass": 4.0}))


def launch(ns, duration="12.5"):
    epoch = json.dumps(epoch_json(60000, ns))
    return events.LaunchScenarioReport.from_json(
        f'{{"kind":"HighVelocity","launch_epoch":{epoch},"tail_end_epoch":{epoch},"transfer_burn_epochs":[],'
        f'"departure_burn_duration":{duration},"propellant_consumed":1.0,"endgame":"KineticHit"}}')


def test_generated_scenario_round_trips_through_standard_json():
    target, _ = target_record()
    scenario = events.high_velocity_intercept(SITE, EPOCH, target,
                                              config(BurnExecutionMode.Impulsive))
    truths = [elements.TruthObject.from_satellite(s) for s in (scenario.interceptor, scenario.target)]
    # A launch whose burn duration is not finite is written as null and must still read back; it
    # launches (day 60000) after the scenario (day 57746 on).
    artifact = elements.ScenarioArtifact(truth_objects=truths, launch_reports=(launch(0, "null"), scenario.report))
    text = artifact.to_json()
    document = strict_loads(text)
    assert list(document) == ["schema_version", "truth_objects", "events"]
    assert [e["type"] for e in document["events"]] == ["launch", "launch"]
    assert document["events"][1]["data"]["departure_burn_duration"] is None
    back = elements.ScenarioArtifact.from_json(text)
    assert back.to_json() == text
    assert (back.schema_version, back.truth_object_count, back.event_count) == (1, 2, 2)
    assert [t.id for t in back.truth_objects] == [t.id for t in truths]
    assert [s.id for s in back.playback_satellites()] == [t.id for t in truths]
    assert back.event_json[0] == json.dumps({"type": "launch", "data": strict_loads(scenario.report.to_json())},
                                            separators=(",", ":"))


def test_constructor_merges_events_by_epoch():
    artifact = elements.ScenarioArtifact(maneuver_events=[maneuver(10 * HOUR_NS)],
                                         separation_events=(separation(9 * HOUR_NS),),
                                         launch_reports=[launch(9 * HOUR_NS + HOUR_NS // 2)])
    assert [json.loads(e)["type"] for e in artifact.event_json] == ["separation", "launch", "maneuver"]
    same = elements.ScenarioArtifact(maneuver_events=[maneuver(0, "a"), maneuver(0, "b")],
                                     separation_events=[separation(0)], launch_reports=[launch(0)])
    assert [(e["type"], e["data"].get("satellite_id")) for e in map(json.loads, same.event_json)] == \
        [("maneuver", "a"), ("maneuver", "b"), ("separation", None), ("launch", None)]
    empty = elements.ScenarioArtifact()
    assert (empty.schema_version, empty.truth_object_count, empty.event_count) == (1, 0, 0)
    assert empty.to_json() == '{"schema_version":1,"truth_objects":[],"events":[]}'


@pytest.mark.parametrize("kwargs, message", [
    ({"maneuver_events": "abc"}, "Can't extract `str` to `Vec`"),
    ({"launch_reports": None}, "launch_reports"),
    ({"maneuver_events": [elements.TruthObject]}, "ManeuverEvent"),
])
def test_constructor_refusals(kwargs, message):
    with pytest.raises(TypeError, match=message):
        elements.ScenarioArtifact(**kwargs)


@pytest.mark.parametrize("payload, message", [
    ('{"schema_version":1,"truth_objects":[]}', "missing field `events` at line 1 column 39"),
    ('[1,[]]', r"invalid length 2, expected struct ScenarioArtifact with 3 elements at line 1 column 6"),
    ('{"schema_version":1,"truth_objects":[],"events":[]} x', r"trailing characters at line 1 column \d+"),
    ('{"schema_version":1,"truth_objects":[],"events":[{"type":"maneuver"}]}',
     "missing field `data` at line 1 column 68"),
])
def test_from_json_refusals(payload, message):
    with pytest.raises(ValueError) as raised:
        elements.ScenarioArtifact.from_json(payload)
    assert re.fullmatch(message, str(raised.value))
    with pytest.raises(TypeError, match="payload"):
        elements.ScenarioArtifact.from_json(b"{}")
