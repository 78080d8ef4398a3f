"""Observations from data-service records of each kind (optical, radar, DOA, RF)."""
import math

import pytest

import _fixture_data
from tarvelo.estimation import Observation

_fixture_data.install()
EPOCH = "2017-01-15T06:00:00Z"  # inside the fixture Earth-orientation tables
DEG = math.pi / 180.0
SITE = {"sensor_latitude": 33.8, "sensor_longitude": -106.7, "sensor_altitude": 1.5}


def optical(**changes):
    record = {"id": "opt-1", "satellite_id": "25544", "telescope_id": "scope", "epoch": EPOCH,
              "right_ascension": 180.0, "declination": -30.0, "angular_noise": 0.001, **SITE}
    record.update(changes)
    return record


def radar(**changes):
    record = {"id": "rad-1", "antenna_id": "dish", "epoch": EPOCH, **SITE}
    record.update(changes)
    return record


def test_optical_record():
    o = Observation.from_norva_optical_observation(optical(right_ascension_rate=0.01))
    e = o.topocentric_state.elements
    assert (o.id, o.observed_satellite_id, o.sensor.id) == ("opt-1", "25544", "scope")
    assert e.right_ascension == math.pi and e.declination == pytest.approx(-math.pi / 6, abs=1e-15)
    assert e.right_ascension_rate == 0.01 * DEG and e.declination_rate is None and e.range is None
    assert o.sensor.angular_noise == 0.001 * DEG and o.sensor.angular_rate_noise is None
    assert o.light_time_correction and str(o.topocentric_state.reference_frame) == "TEME"
    origin = o.topocentric_state.origin_state.position
    assert math.sqrt(origin.x ** 2 + origin.y ** 2 + origin.z ** 2) == pytest.approx(6373.0, abs=10.0)
    assert o.signal_measurement is None


def test_radar_records_noise_defaults_and_bistatic():
    ranged = Observation.from_norva_radar_observation(radar(range=1200.0))
    assert ranged.sensor.range_noise == 0.1 and ranged.sensor.angular_noise is None
    assert ranged.sensor.range_rate_noise is None
    angled = Observation.from_norva_radar_observation(radar(range=1200.0, right_ascension=10.0))
    assert angled.sensor.angular_noise == 8.726646259971648e-6
    assert angled.topocentric_state.elements.declination is None
    reported = Observation.from_norva_radar_observation(radar(angular_noise=0.01))
    assert reported.sensor.angular_noise == 0.01 * DEG
    two_keys = Observation.from_norva_radar_observation(
        radar(range=2000.0, secondary_sensor_latitude=30.0, secondary_sensor_longitude=-100.0))
    assert two_keys.signal_measurement is None
    bistatic = Observation.from_norva_radar_observation(
        radar(range=2000.0, secondary_sensor_latitude=30.0, secondary_sensor_longitude=-100.0,
              secondary_sensor_altitude=0.2))
    assert bistatic.signal_measurement is not None and bistatic.tdoa is None


def test_doa_and_rf_records():
    doa = Observation.from_norva_doa_observation({
        "id": "doa-1", "satellite_id": None, "primary_antenna_id": "a1", "secondary_antenna_id": "a2",
        "epoch": EPOCH, "creation_epoch": "not an epoch", "tdoa": 1.5e-4, "tdoa_noise": 1e-8, "fdoa": 12.0,
        "primary_sensor_latitude": 40.0, "primary_sensor_longitude": -105.0, "primary_sensor_altitude": 1.6,
        "secondary_sensor_latitude": 39.0, "secondary_sensor_longitude": -104.0, "secondary_sensor_altitude": 1.8})
    assert doa.tdoa == 1.5e-4 and doa.fdoa == 12.0 and doa.signal_measurement.transmission_frequency is None
    assert doa.observed_satellite_id is None and doa.sensor.tdoa_noise == 1e-8
    e = doa.topocentric_state.elements
    assert (e.right_ascension, e.declination, e.range, e.range_rate) == (None, None, None, None)
    rf = Observation.from_norva_rf_observation({"id": "rf-1", "antenna_id": "r", "epoch": EPOCH, **SITE})
    assert rf.sensor.range_rate_noise is None and rf.topocentric_state.elements.range_rate is None
    rf = Observation.from_norva_rf_observation({"id": "rf-1", "antenna_id": "r", "epoch": EPOCH, "range_rate": 0.5,
                                                **SITE})
    assert rf.sensor.range_rate_noise == 0.001


def test_record_errors():
    with pytest.raises(TypeError, match="payload"):
        Observation.from_norva_optical_observation([("id", "x")])
    record = optical()
    del record["telescope_id"]
    with pytest.raises(KeyError) as missing:
        Observation.from_norva_optical_observation(record)
    assert missing.value.args == ("telescope_id",)
    with pytest.raises(TypeError):
        Observation.from_norva_optical_observation(optical(declination="south"))
    with pytest.raises(ValueError, match="Invalid ISO 8601 format"):
        Observation.from_norva_optical_observation(optical(epoch="yesterday"))
