"""Truth objects from Python: taken from a satellite's cache, written and read as JSON (checked
with the standard json module), replayed as a satellite, and the refusals with their texts."""
import json

import pytest

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.enums import TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

ISS = ("1 25544U 98067A   17015.07106325  .00000442  00000-0  16218-4 0  9993",
       "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635")
T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)


def cached(minutes=10):
    satellite = bodies.Satellite.from_tle(elements.TLE(*ISS))
    satellite.id = "iss"
    satellite.drag_area, satellite.drag_coefficient, satellite.srp_area = 4.5, 2.1, 3.5
    satellite.srp_coefficient, satellite.mass = 1.4, 420000.0
    satellite.cache_ephemeris(T0, T0 + TimeSpan.from_seconds(60 * minutes), TimeSpan.from_seconds(60))
    return satellite


def with_null_position():
    document = json.loads(elements.TruthObject.from_satellite(cached(1)).to_json())
    document["ephemeris"]["states"][0]["position"]["inner"][0] = None
    return json.dumps(document)


def knots(ephemeris):
    return [(s.epoch.days, s.epoch.nanoseconds, s.position.x, s.position.y, s.position.z,
             s.velocity.x, s.velocity.y, s.velocity.z) for s in ephemeris.get_states()]


def test_json_round_trip_is_exact_and_standard():
    parent_epoch = ModifiedJulianDate(57767, 43_200_000_000_000, TimeSystem.UTC)
    truth = elements.TruthObject.from_satellite(cached(), "rocket-body", parent_epoch)
    text = truth.to_json()
    document = json.loads(text)
    assert list(document) == ["schema_version", "id", "provenance", "ephemeris", "replay_properties"]
    assert document["provenance"] == {"parent_id": "rocket-body", "separation_epoch":
                                      {"days": 57767, "nanoseconds": 43_200_000_000_000, "time_system": "UTC"}}
    assert document["replay_properties"] == {"drag_area": 4.5, "drag_coefficient": 2.1, "srp_area": 3.5,
                                             "srp_coefficient": 1.4, "mass": 420000.0}
    assert len(document["ephemeris"]["states"]) == 11
    back = elements.TruthObject.from_json(text + " \n\t\r")
    assert back.to_json() == text
    assert (back.schema_version, back.id, back.parent_id) == (1, "iss", "rocket-body")
    assert knots(back.ephemeris) == knots(truth.ephemeris)
    document["schema_version"] = 7
    assert elements.TruthObject.from_json(json.dumps(document)).schema_version == 7


def test_replay_satellite_flies_from_the_last_knot_with_the_recorded_properties():
    source = cached()
    truth = elements.TruthObject.from_satellite(source)
    assert (truth.schema_version, truth.id, truth.parent_id) == (1, "iss", None)
    replay = truth.to_satellite()
    assert replay.id == "iss"
    assert knots(replay.ephemeris) == knots(source.ephemeris)
    last = source.ephemeris.get_states()[-1]
    state = replay.cartesian_state
    assert (state.epoch.days, state.epoch.nanoseconds) == (last.epoch.days, last.epoch.nanoseconds)
    assert (state.position.x, state.velocity.z) == (last.position.x, last.velocity.z)
    for name in ["drag_area", "drag_coefficient", "srp_area", "srp_coefficient", "mass"]:
        assert getattr(replay, name) == getattr(source, name), name
    # The record keeps its own copy: later caches and edits of handed-out tables do not reach it.
    source.cache_ephemeris(T0, T0 + TimeSpan.from_seconds(1800), TimeSpan.from_seconds(60))
    handed_out = truth.ephemeris
    handed_out.add_state(source.ephemeris.get_states()[-1])
    assert truth.ephemeris.number_of_states == 11


@pytest.mark.parametrize("call, text", [
    (lambda: elements.TruthObject.from_satellite(cached(), "parent"),
     "^parent_id and separation_epoch must be supplied together$"),
    (lambda: elements.TruthObject.from_satellite(bodies.Satellite.from_tle(elements.TLE(*ISS)), None, T0),
     "^parent_id and separation_epoch must be supplied together$"),
    (lambda: elements.TruthObject.from_satellite(bodies.Satellite.from_tle(elements.TLE(*ISS))),
     r"^satellite '.+' has no cached ephemeris$"),
    (lambda: elements.TruthObject.from_json('{"schema_version":1}'), "^missing field `id` at line 1 column 20$"),
    (lambda: elements.TruthObject.from_json(elements.TruthObject.from_satellite(cached(1)).to_json() + " x"),
     r"^trailing characters at line 1 column \d+$"),
    (lambda: elements.TruthObject.from_json('{"skipped":' + "[" * 200 + "]" * 200 + "}"),
     "^recursion limit exceeded at line 1 column"),
    # null stands for a value that was not finite, and such text does not read back as a number.
    (lambda: elements.TruthObject.from_json(with_null_position()),
     r"^invalid type: null, expected f64 at line 1 column \d+$"),
])
def test_refusals(call, text):
    with pytest.raises(ValueError, match=text):
        call()


def test_an_empty_ephemeris_reads_but_does_not_replay():
    document = json.loads(elements.TruthObject.from_satellite(cached(1)).to_json())
    document["ephemeris"]["states"] = []
    truth = elements.TruthObject.from_json(json.dumps(document))
    with pytest.raises(ValueError, match="^a serialized ephemeris always contains at least one state$"):
        truth.to_satellite()


@pytest.mark.parametrize("call, name", [
    (lambda: elements.TruthObject.from_satellite("iss"), "satellite"),
    (lambda: elements.TruthObject.from_satellite(cached(1), 3, T0), "parent_id"),
    (lambda: elements.TruthObject.from_satellite(cached(1), "p", 57768.0), "separation_epoch"),
    (lambda: elements.TruthObject.from_json(b"{}"), "payload"),
    (lambda: elements.TruthObject(), None),
])
def test_wrong_types_are_refused(call, name):
    with pytest.raises(TypeError, match=name):
        call()
