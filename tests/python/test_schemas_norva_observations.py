"""NORVA envelopes to observations: record reading, calibration overrides and the noise clamp."""
import math

import pytest

import _fixture_data
from tarvelo.bodies import SensorCalibrationLimits
from tarvelo.schemas import norva_data_to_observations
from tarvelo.time import ModifiedJulianDate

_fixture_data.install()
EPOCH = "2017-01-15T06:00:00Z"  # inside the fixture Earth-orientation tables
DEG = 0.017453292519943295


def optical(**changes):
    record = {"id": "opt-1", "epoch": EPOCH, "telescope_id": "T1", "right_ascension": 180.0,
              "declination": -30.0, "sensor_latitude": 33.8, "sensor_longitude": -106.7, "sensor_altitude": 1.5,
              "angular_noise": 0.001}
    record.update(changes)
    return record


def radar(**changes):
    record = {"id": "rad-1", "epoch": EPOCH, "antenna_id": "A1", "sensor_latitude": 33.8,
              "sensor_longitude": -106.7, "sensor_altitude": 1.5}
    record.update(changes)
    return record


def doa(**changes):
    record = {"id": "doa-1", "epoch": EPOCH, "primary_antenna_id": "A2", "secondary_antenna_id": "A3",
              "tdoa": 1.5e-4, "tdoa_noise": 1e-8, "primary_sensor_latitude": 40.0,
              "primary_sensor_longitude": -105.0, "primary_sensor_altitude": 1.6,
              "secondary_sensor_latitude": 39.0, "secondary_sensor_longitude": -104.0,
              "secondary_sensor_altitude": 1.8}
    record.update(changes)
    return record


# Required keys of each kind in the service's table order, with a value of the wrong type.
REQUIRED = {
    "optical": (optical, [("id", 1), ("epoch", 2.0), ("telescope_id", 3), ("right_ascension", "x"),
                          ("declination", "x"), ("sensor_latitude", "x"), ("sensor_longitude", "x"),
                          ("sensor_altitude", "x"), ("angular_noise", "x")]),
    "radar": (radar, [("id", 1), ("epoch", 2), ("antenna_id", 3), ("sensor_latitude", "x"),
                      ("sensor_longitude", "x"), ("sensor_altitude", "x")]),
    "doa": (doa, [("id", 1), ("epoch", 2), ("primary_antenna_id", 3), ("secondary_antenna_id", 4),
                  ("tdoa", "x"), ("tdoa_noise", "x"), ("primary_sensor_latitude", "x"),
                  ("primary_sensor_longitude", "x"), ("primary_sensor_altitude", "x"),
                  ("secondary_sensor_latitude", "x"), ("secondary_sensor_longitude", "x"),
                  ("secondary_sensor_altitude", "x")]),
}
REQUIRED_CASES = [(kind, i) for kind, (_, keys) in REQUIRED.items() for i in range(len(keys))]


@pytest.mark.parametrize("kind,index", REQUIRED_CASES)
def test_required_keys_fail_in_table_order(kind, index):
    make, keys = REQUIRED[kind]
    key = keys[index][0]
    # Every later required key is also bad, so the reader must stop at this one.
    missing = make(**{k: bad for k, bad in keys[index + 1:]})
    del missing[key]
    with pytest.raises(KeyError) as caught:
        norva_data_to_observations({kind: [missing]})
    assert caught.value.args == (key,)
    for bad in (None, keys[index][1]):
        record = make(**{key: bad})
        for later, _ in keys[index + 1:]:
            del record[later]  # a KeyError here would mean a later key was read first
        with pytest.raises(TypeError):
            norva_data_to_observations({kind: [record]})


@pytest.mark.parametrize("kind,key", [("optical", "satellite_id"), ("optical", "review_status"),
                                      ("optical", "visual_magnitude"), ("optical", "right_ascension_rate"),
                                      ("optical", "creation_epoch"), ("radar", "range"), ("radar", "angular_noise"),
                                      ("doa", "fdoa"), ("doa", "snr")])
def test_optional_keys_take_none_and_refuse_wrong_types(kind, key):
    make = REQUIRED[kind][0]
    assert len(norva_data_to_observations({kind: [make(**{key: None})]})) == 1
    wrong = [] if key in ("satellite_id", "review_status", "creation_epoch") else "text"
    with pytest.raises(TypeError):
        norva_data_to_observations({kind: [make(**{key: wrong})]})


def test_envelope_shape_errors_and_argument_types():
    cases = [
        ({"optical": (optical(),)}, {}, TypeError),  # a tuple is not a list
        ({"radar": [radar(), ["id", "x"]]}, {}, TypeError),
        ({}, {"calibrations": [{"angular_noise": 1.0}]}, KeyError),
        ({}, {"calibrations": [("sensor_id", "T1")]}, TypeError),
    ]
    for envelope, kwargs, error in cases:
        with pytest.raises(error):
            norva_data_to_observations(envelope, **kwargs)
    for kwargs, name in [({"norva_observations": []}, "norva_observations"),
                         ({"norva_observations": {}, "calibrations": {}}, "calibrations"),
                         ({"norva_observations": {}, "telescope_limits": 1.0}, "telescope_limits"),
                         ({"norva_observations": {}, "antenna_limits": "x"}, "antenna_limits")]:
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            norva_data_to_observations(**kwargs)


def test_grouping_order_and_untouched_rf_list():
    envelope = {"rf": "not even a list", "doa": [doa(id="d1")], "radar": [radar(id="r1", range=900.0)],
                "optical": [optical(id="o1"), optical(id="o2")]}
    assert [o.id for o in norva_data_to_observations(envelope)] == ["o1", "o2", "r1", "d1"]
    assert norva_data_to_observations({}) == []
    assert norva_data_to_observations({"optical": None, "radar": None, "doa": None}) == []


def test_record_values_and_noise_defaults():
    o, = norva_data_to_observations({"optical": [optical(right_ascension_rate=None, visual_magnitude=12.5,
                                                         satellite_id="25544")]})
    assert o.sensor.angular_noise == 0.001 * DEG and o.topocentric_state.elements.right_ascension_rate is None
    assert o.observed_satellite_id == "25544" and o.visual_magnitude is None
    # Radar defaults appear only with their channel: (record changes, range, range-rate, angular noise).
    for changes, expected in [({"range": 1200.0}, (0.1, None, None)),
                              ({"range_rate": 0.2}, (None, 0.001, None)),
                              ({"right_ascension": 10.0}, (None, None, 8.726646259971648e-6)),
                              ({"declination": 10.0, "angular_noise": 0.01}, (None, None, 0.01 * DEG)),
                              ({"range": 1.0, "range_noise": 0.5}, (0.5, None, None)),
                              ({}, (None, None, None))]:
        r, = norva_data_to_observations({"radar": [radar(**changes)]})
        assert (r.sensor.range_noise, r.sensor.range_rate_noise, r.sensor.angular_noise) == expected, changes
    two_keys, three_keys = norva_data_to_observations({"radar": [
        radar(range=2000.0, secondary_sensor_latitude=30.0, secondary_sensor_longitude=-100.0),
        radar(range=2000.0, secondary_sensor_latitude=30.0, secondary_sensor_longitude=-100.0,
              secondary_sensor_altitude=0.2)]})
    assert two_keys.signal_measurement is None and three_keys.signal_measurement is not None
    d, = norva_data_to_observations({"doa": [doa(fdoa=12.0, frequency=2.2e9)]})
    assert (d.tdoa, d.fdoa, d.sensor.tdoa_noise, d.sensor.id) == (1.5e-4, 12.0, 1e-8, "A2")


def test_calibrations_replace_noises_later_entry_wins():
    envelope = {"optical": [optical(angular_rate_noise=0.002)], "radar": [radar(antenna_id="T1", range=5.0)],
                "doa": [doa()]}
    calibrations = [{"sensor_id": "T1", "angular_noise": 0.5, "range_noise": 9.0},
                    {"sensor_id": "T1", "angular_noise": 0.001, "bias": 3.0},
                    {"sensor_id": "nobody", "tdoa_noise": 1.0}]
    o, r, d = norva_data_to_observations(envelope, calibrations)
    assert o.sensor.angular_noise == 0.001 * DEG and o.sensor.angular_rate_noise == 0.002 * DEG
    # Matched by identifier, not by kind: the radar of "T1" gains an angular noise it had none of.
    assert r.sensor.angular_noise == 0.001 * DEG and r.sensor.range_noise == 0.1
    assert d.sensor.tdoa_noise == 1e-8


def test_limits_clamp_after_calibration_by_sensor_kind():
    telescope = SensorCalibrationLimits(minimum_angular_noise=0.0003, maximum_angular_noise=0.03)
    inverted = SensorCalibrationLimits(minimum_range_noise=2.0, maximum_range_noise=1.0,
                                       minimum_tdoa_noise=1e-6)
    envelope = {"optical": [optical(angular_noise=1e-6), optical(telescope_id="T2", angular_noise=1.0)],
                "radar": [radar(range=5.0)], "doa": [doa()]}
    low, high, r, d = norva_data_to_observations(envelope, [{"sensor_id": "T2", "angular_noise": 5.0}],
                                                 telescope_limits=telescope, antenna_limits=inverted)
    assert low.sensor.angular_noise == 0.0003 * DEG and high.sensor.angular_noise == 0.03 * DEG
    assert r.sensor.range_noise == 1.0 and r.sensor.angular_noise is None
    assert d.sensor.tdoa_noise == 1e-6
    # Telescope limits never touch radar sensors.
    r, = norva_data_to_observations({"radar": [radar(range=5.0)]}, telescope_limits=inverted)
    assert r.sensor.range_noise == 0.1


def test_a_record_that_fails_to_convert_fails_the_whole_call():
    envelope = {"optical": [optical()], "doa": [doa(), doa(id="late", epoch="not an epoch")]}
    with pytest.raises(ValueError) as parser:
        ModifiedJulianDate.from_iso("not an epoch")
    with pytest.raises(ValueError) as caught:
        norva_data_to_observations(envelope)
    assert caught.value.args == parser.value.args
    # Outside the Earth-orientation tables the site cannot be put into TEME.
    with pytest.raises(ValueError, match="47892"):
        norva_data_to_observations({"radar": [radar(epoch="1990-01-01T00:00:00Z")]})
