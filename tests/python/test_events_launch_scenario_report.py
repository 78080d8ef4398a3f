"""Launch scenario reports: JSON text that round-trips and that json.loads reads, the reader's two
forms and its error texts, and null for the non-finite values the writer writes as null."""
import json
import math

import pytest

from tarvelo import events
from tarvelo.enums import InterceptEndgame, LaunchScenarioKind, TimeSystem
from tarvelo.time import ModifiedJulianDate

E1 = '{"days":60000,"nanoseconds":5,"time_system":"UTC"}'
E2 = '{"days":60000,"nanoseconds":3600000000000,"time_system":"TAI"}'
E3 = '{"days":60001,"nanoseconds":0,"time_system":"UTC"}'
NEW_LAUNCH = ('{"kind":"NewLaunch","launch_epoch":' + E1 + ',"injection_epoch":' + E2 + ',"tail_end_epoch":' + E3 +
              ',"intercept_epoch":null,"departure_delta_v":null,"closing_speed":null,"transfer_burn_epochs":[' + E2 +
              ',' + E3 + '],"settle_epoch":' + E3 + ',"staged":true,"departure_burn_duration":412.5,'
              '"propellant_consumed":1e-6,"endgame":"KineticHit"}')
HIGH_VELOCITY = ('{"kind":"HighVelocity","launch_epoch":' + E1 + ',"injection_epoch":null,"tail_end_epoch":' + E3 +
                 ',"intercept_epoch":' + E2 + ',"departure_delta_v":7.25,"closing_speed":1.5e+16,'
                 '"transfer_burn_epochs":[],"settle_epoch":null,"staged":null,"departure_burn_duration":0.0,'
                 '"propellant_consumed":-0.0,"endgame":"Rendezvous"}')


@pytest.mark.parametrize("text", [NEW_LAUNCH, HIGH_VELOCITY])
def test_written_text_reads_back_to_the_same_text(text):
    report = events.LaunchScenarioReport.from_json(text)
    assert report.to_json() == text
    assert events.LaunchScenarioReport.from_json(report.to_json() + " \n\t\r").to_json() == text
    loaded = json.loads(report.to_json())
    assert list(loaded) == ["kind", "launch_epoch", "injection_epoch", "tail_end_epoch", "intercept_epoch",
                            "departure_delta_v", "closing_speed", "transfer_burn_epochs", "settle_epoch", "staged",
                            "departure_burn_duration", "propellant_consumed", "endgame"]
    array_form = json.dumps([loaded[k] for k in loaded])
    assert events.LaunchScenarioReport.from_json(array_form).to_json() == text


def test_properties_of_the_families():
    new = events.LaunchScenarioReport.from_json(NEW_LAUNCH)
    assert (new.kind, new.staged, new.intercept_epoch, new.departure_delta_v, new.endgame) == \
        (LaunchScenarioKind.NewLaunch, True, None, None, InterceptEndgame.KineticHit)
    assert new.injection_epoch == ModifiedJulianDate(60000, 3600 * 10**9, TimeSystem.TAI)
    assert new.transfer_burn_epochs is not new.transfer_burn_epochs and len(new.transfer_burn_epochs) == 2
    assert (new.departure_burn_duration, new.propellant_consumed) == (412.5, 1e-6)
    hit = events.LaunchScenarioReport.from_json(HIGH_VELOCITY)
    assert (hit.settle_epoch, hit.staged, hit.transfer_burn_epochs, hit.closing_speed) == (None, None, [], 1.5e16)
    assert math.copysign(1.0, hit.propellant_consumed) < 0 and repr(hit) == "LaunchScenarioReport(kind='HighVelocity')"
    with pytest.raises(TypeError):
        events.LaunchScenarioReport()


def test_non_finite_durations_written_as_null_read_back():
    text = NEW_LAUNCH.replace('"departure_burn_duration":412.5', '"departure_burn_duration":null').replace(
        '"propellant_consumed":1e-6', '"propellant_consumed":null')
    report = events.LaunchScenarioReport.from_json(text)
    assert math.isnan(report.departure_burn_duration) and math.isnan(report.propellant_consumed)
    assert report.to_json() == text


def without(key):
    loaded = json.loads(NEW_LAUNCH)
    del loaded[key]
    return json.dumps(loaded)


@pytest.mark.parametrize("text, message", [
    (without("propellant_consumed"), "missing field `propellant_consumed`"),
    (NEW_LAUNCH.replace('"NewLaunch"', '"newLaunch"'),
     "unknown variant `newLaunch`, expected one of `CoOrbital`, `HighVelocity`, `NewLaunch`"),
    (NEW_LAUNCH.replace('"KineticHit"', '{"Kinetic":null}'),
     "unknown variant `Kinetic`, expected `KineticHit` or `Rendezvous`"),
    (json.dumps(list(json.loads(NEW_LAUNCH).values())[:12]),
     "invalid length 12, expected struct LaunchScenarioReport with 13 elements"),
    (NEW_LAUNCH[:-1] + ',"staged":false}', "duplicate field `staged`"),
    (NEW_LAUNCH.replace('"staged":true', '"staged":1'), "invalid type: integer `1`, expected a boolean"),
    (NEW_LAUNCH.replace('"transfer_burn_epochs":[', '"transfer_burn_epochs":null,"x":[').replace(
        ',"settle_epoch"', ',"y":0,"settle_epoch"', 1), "invalid type: null, expected a sequence"),
    (NEW_LAUNCH + "x", "trailing characters"),
])
def test_reader_errors(text, message):
    with pytest.raises(ValueError) as raised:
        events.LaunchScenarioReport.from_json(text)
    assert str(raised.value).startswith(message + " at line 1 column ")


def test_missing_optional_keys_and_unknown_keys():
    loaded = json.loads(without("departure_delta_v"))
    loaded["extra"] = {"nested": [1, 2]}
    report = events.LaunchScenarioReport.from_json(json.dumps(loaded))
    assert report.departure_delta_v is None and report.to_json() == NEW_LAUNCH
    report = events.LaunchScenarioReport.from_json(HIGH_VELOCITY.replace("7.25", "7"))
    assert report.departure_delta_v == 7.0
    with pytest.raises(TypeError, match="payload"):
        events.LaunchScenarioReport.from_json(b"{}")
