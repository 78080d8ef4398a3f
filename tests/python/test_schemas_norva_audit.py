"""Audits of NORVA observation sources: bias and noise against numpy's median and MAD of known
offsets, the trend and baseline windows, the status rule, limits, the fleet audit and its logs."""
import datetime
import logging
import math

import numpy as np
import pytest

import _fixture_data
# The record model of the residual-row tests: the sgp4 package for the orbit, numpy for the sites.
from test_schemas_norva_residuals import C_KM_S, ELSET, SITE_1, SITE_2, SITE_KEYS, topocentric
from tarvelo.constants import MAD_TO_SIGMA
from tarvelo.schemas import audit_norva_doa, audit_norva_optical, audit_norva_radar, audit_norva_sensors
from tarvelo.time import TimeSpan

_fixture_data.install()
AUDIT_LOGGER = "tarvelo.bindings.schemas.audit"
SAMPLE_LOGGER = "tarvelo.schemas.audit_sample"
# The log bridge caches a logger's level at its first record, so it is set before any call.
for _name in (AUDIT_LOGGER, SAMPLE_LOGGER):
    logging.getLogger(_name).setLevel(logging.INFO)

EPOCH = datetime.datetime(2017, 1, 15, tzinfo=datetime.timezone.utc)  # the element set's epoch
SAT = ELSET["satellite_id"]


def iso(seconds):
    """The UTC text `seconds` (fractions kept to the microsecond) after the element epoch."""
    return (EPOCH + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def span(seconds):
    return TimeSpan.from_seconds(seconds)


def numpy_bias_noise(values):
    """The audit's statistics computed independently: numpy's median and MAD_TO_SIGMA x MAD."""
    values = np.asarray(values, dtype=float)
    values = values[np.isfinite(values)]
    median = np.median(values)
    return median, MAD_TO_SIGMA * np.median(np.abs(values - median))


def sited(prefix=""):
    return {prefix + key: value for key, value in zip(SITE_KEYS, SITE_1)}


def optical(k, t, sensor="T", satellite=None, declination_offset=0.0, **extra):
    _, _, ra, dec = topocentric(t, SITE_1)
    return {"id": f"o{k}", "epoch": iso(t), "telescope_id": sensor, "satellite_id": satellite,
            "right_ascension": ra, "declination": dec + declination_offset, "angular_noise": 0.001,
            **sited(), **extra}


def radar(k, t, sensor="A", range_offset=0.0, **extra):
    rho, _, _, _ = topocentric(t, SITE_1)
    return {"id": f"r{k}", "epoch": iso(t), "antenna_id": sensor, "satellite_id": SAT, "range": rho + range_offset,
            **sited(), **extra}


def doa(k, t, sensor="A", tdoa_offset=0.0):
    rho1, rho2 = topocentric(t, SITE_1)[0], topocentric(t, SITE_2)[0]
    return {"id": f"d{k}", "epoch": iso(t), "primary_antenna_id": sensor, "secondary_antenna_id": "B",
            "satellite_id": SAT, "tdoa": (rho2 - rho1) / C_KM_S + tdoa_offset, "tdoa_noise": 1e-8,
            **sited("primary_"), **{"secondary_" + key: v for key, v in zip(SITE_KEYS, SITE_2)}}


TIMES = [300.0, 700.0, 1100.0, 1500.0, 1900.0, 2300.0, 2700.0]
# Known offsets, with ties and an outlier so that median and MAD differ from mean and deviation.
DECLINATION_OFFSETS = [0.1, 0.4, 0.2, 0.8, 0.2, 0.5, 3.0]  # deg: the great-circle separation itself
RANGE_OFFSETS = [1.0, -0.5, 2.0, 0.3, 0.7, 1.1, -0.2]  # km
TDOA_OFFSETS = [2e-6, -1e-6, 5e-6, 0.0, 3e-6, 1e-6, 4e-6]  # s
# The model's tolerances (polar motion left out, light time iterated further than a one-step
# correction): 5e-4 deg, 0.02 km and 1e-7 s per value; a MAD can move by two per-value errors.
TOLERANCE = {"angular": 5e-4, "range": 0.02, "tdoa": 1e-7}


def test_correlated_channels_equal_numpy_median_and_mad():
    records = {
        "optical": [optical(k, t, satellite=SAT, declination_offset=d)
                    for k, (t, d) in enumerate(zip(TIMES, DECLINATION_OFFSETS))],
        "radar": [radar(k, t, range_offset=d) for k, (t, d) in enumerate(zip(TIMES, RANGE_OFFSETS))],
        "doa": [doa(k, t, tdoa_offset=d) for k, (t, d) in enumerate(zip(TIMES, TDOA_OFFSETS))],
    }
    history = span(TIMES[-1] - TIMES[0])
    telescope, antenna = audit_norva_sensors([ELSET], {}, records, history, history)
    assert (telescope["sensor_id"], telescope["sensor_type"], telescope["audit_type"]) == ("T", "telescope",
                                                                                        "baseline")
    assert (antenna["sensor_id"], antenna["sensor_type"], antenna["correlated_observation_count"]) == ("A", "antenna",
                                                                                                    14)
    for block, field, offsets in [(telescope, "angular", DECLINATION_OFFSETS), (antenna, "range", RANGE_OFFSETS),
                                  (antenna, "tdoa", TDOA_OFFSETS)]:
        bias, noise = numpy_bias_noise(offsets)
        assert block[f"{field}_bias"] == pytest.approx(bias, abs=TOLERANCE[field]), field
        assert block[f"{field}_noise"] == pytest.approx(noise, abs=2 * MAD_TO_SIGMA * TOLERANCE[field]), field
    # The single-kind optical audit sees the same telescope statistics.
    alone = audit_norva_optical([ELSET], records["optical"], history, history)
    assert {k: v for k, v in alone[0].items() if k != "id"} == {k: v for k, v in telescope.items() if k != "id"}


DELAY_TIMES = [0.0, 600.0, 1200.0, 1800.0, 2400.0, 3000.0]
DELAYS = [5.0, 7.5, 100.0, 3.0, 12.25, 8.0]


def delayed_records():
    """Uncorrelated optical records of telescope T created DELAYS seconds after their epochs."""
    return [optical(k, t, creation_epoch=iso(t + d)) for k, (t, d) in enumerate(zip(DELAY_TIMES, DELAYS))]


def test_ingest_delay_statistics_and_windows():
    records = delayed_records()
    (baseline,) = audit_norva_optical([ELSET], records, span(600), span(3000))
    bias, noise = numpy_bias_noise(DELAYS)
    assert baseline["ingest_delay_bias"] == bias
    assert baseline["ingest_delay_noise"] == pytest.approx(noise, rel=1e-15)
    assert (baseline["audit_type"], baseline["uncorrelated_observation_count"],
            baseline["correlated_observation_count"], baseline["observed_satellite_count"]) == ("baseline", 6, 0, 0)
    assert (baseline["first_epoch"], baseline["last_epoch"]) == ("2017-01-15T00:00:00.000000000Z",
                                                                 "2017-01-15T00:50:00.000000000Z")
    assert baseline["time_bias"] is None and baseline["status"] == "nominal"

    # One nanosecond less history than full_span: no baseline.
    assert audit_norva_optical([ELSET], records, span(600), TimeSpan.from_days(3000.000000001 / 86400)) == []

    # A listed sensor: the samples with epoch >= last - latest_span, the bound included.
    (trend,) = audit_norva_optical([ELSET], records, span(1200), span(3600), [{"sensor_id": "T"}])
    bias, noise = numpy_bias_noise(DELAYS[3:])
    assert (trend["audit_type"], trend["uncorrelated_observation_count"]) == ("trend", 3)
    assert trend["first_epoch"] == "2017-01-15T00:30:00.000000000Z"
    assert (trend["ingest_delay_bias"], trend["ingest_delay_noise"]) == (bias, pytest.approx(noise, rel=1e-15))

    # Odd and even counts, ties and a single value against numpy.
    for delays in ([4.0, 4.0, 4.0, 9.5], [1.0, 2.0, 3.0, 10.0, -6.0], [0.25], [7.0, 7.0, 1.0, 30.0, 2.0, 7.0]):
        times = [600.0 * k for k in range(len(delays))]
        delayed = [optical(k, t, creation_epoch=iso(t + d)) for k, (t, d) in enumerate(zip(times, delays))]
        (block,) = audit_norva_optical([ELSET], delayed, span(0), span(0))
        bias, noise = numpy_bias_noise(delays)
        assert (block["ingest_delay_bias"], block["ingest_delay_noise"]) == (bias, pytest.approx(noise, rel=1e-15))

    # No creation time and no satellite: nothing to report.
    bare = [{k: v for k, v in r.items() if k != "creation_epoch"} for r in records]
    assert audit_norva_optical([ELSET], bare, span(600), span(600)) == []


def test_status_rule_and_limits_round_trip():
    records = [optical(k, t, satellite=SAT, declination_offset=d)
               for k, (t, d) in enumerate(zip(TIMES, DECLINATION_OFFSETS))]
    history = span(TIMES[-1] - TIMES[0])
    (baseline,) = audit_norva_optical([ELSET], records, history, history)
    bias, noise = baseline["angular_bias"], baseline["angular_noise"]
    # A returned list passed back: its ids, counts, epochs, statuses and None values are ignored.
    (trend,) = audit_norva_optical([ELSET], records, history, history, [baseline])
    assert (trend["audit_type"], trend["status"]) == ("trend", "nominal")

    e_n = noise / 2  # exact: the noise equals 2 e_n
    e_b = abs(bias) - 2 * e_n
    assert abs(e_b) + 2 * e_n == abs(bias)
    e_b_below = e_b  # the largest limit whose margin, as the audit sums it, falls below |bias|
    while abs(e_b_below) + 2 * e_n >= abs(bias):
        e_b_below = math.nextafter(e_b_below, 0)
    cases = [
        ({"angular_noise": e_n}, "nominal"),
        ({"angular_noise": math.nextafter(e_n, 0)}, "degraded"),
        ({"angular_noise": e_n, "angular_bias": -e_b}, "nominal"),
        ({"angular_noise": e_n, "angular_bias": e_b_below}, "degraded"),
        ({"angular_bias": 0.0, "time_bias": 1e9}, "nominal"),  # a bias limit alone never degrades
        ({"angular_noise": None, "angular_bias": 0.0}, "nominal"),
    ]
    for limits, status in cases:
        (block,) = audit_norva_optical([ELSET], records, history, history, [{"sensor_id": "T", **limits}])
        assert (block["angular_status"], block["status"]) == (status, status), limits
        assert block["time_status"] == "nominal"


LIMIT_ERRORS = [
    ([1], TypeError,
     "expected_limits[0] must be a dict with a `sensor_id` and optional `<field>_bias` / `<field>_noise` keys"),
    ([{"sensor_id": "T"}, {}], KeyError, "expected_limits[1] is missing required `sensor_id` field"),
    ([{"sensor_id": 5}], TypeError, 'expected_limits[0]["sensor_id"] must be a string'),
    ([{"sensor_id": "T", "time_noise": "0.1"}], TypeError,
     'expected_limits[0]["time_noise"] must be a real number, got str'),
    ([{"sensor_id": "T", 'a"\\b_bias': []}], TypeError,
     'expected_limits[0]["a\\"\\\\b_bias"] must be a real number, got list'),
]


@pytest.mark.parametrize("limits,error,text", LIMIT_ERRORS)
def test_expected_limits_errors(limits, error, text):
    with pytest.raises(error) as caught:
        audit_norva_optical([], [], span(1), span(1), limits)
    assert caught.value.args == (text,)


def test_argument_record_and_span_errors(caplog):
    hour = span(3600)
    for args, name in [((None, [], hour, hour), "norva_elsets"), (([], (), hour, hour), "norva_observations"),
                       (([], [], 3600.0, hour), "latest_span"), (([], [], hour, "1h"), "full_span"),
                       (([], [], hour, hour, {}), "expected_limits")]:
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            audit_norva_radar(*args)
    with pytest.raises(TypeError, match="'int' object cannot be converted to 'PyDict'"):
        audit_norva_doa([], [5], hour, hour)
    with pytest.raises(KeyError) as missing:
        audit_norva_optical([], [{k: v for k, v in optical(0, 0.0).items() if k != "telescope_id"}], hour, hour)
    assert missing.value.args == ("telescope_id",)

    with pytest.raises(ValueError, match="^latest_span must be <= full_span$"):
        audit_norva_optical([], [], span(3601), hour)
    assert audit_norva_optical([], [], hour, hour) == []
    # A record that cannot be converted is reported before the span check.
    caplog.set_level(logging.INFO)
    with pytest.raises(ValueError) as failed:
        audit_norva_optical([ELSET], [optical(0, 0.0, epoch="2017-13-45T00:00:00Z")], span(3601), hour)
    assert "latest_span" not in str(failed.value)
    assert (AUDIT_LOGGER, logging.ERROR, f"audit_norva_optical failed: {failed.value}") in caplog.record_tuples


def test_fleet_catalogue_and_antenna_blocks():
    hour = span(3600)
    observations = {"optical": [optical(0, 300.0, sensor="S", creation_epoch=iso(310.0))],
                    "radar": [radar(0, 300.0, sensor="S", creation_epoch=iso(301.0))],
                    "doa": [doa(0, 600.0, sensor="S")], "rf": "never read"}
    sensors = {"telescopes": [{"id": "S"}, {"id": "silent", "name": "x"}], "antennas": None}
    blocks = audit_norva_sensors([ELSET], sensors, observations, span(0), span(0), [{"sensor_id": "silent"}])
    assert [(b["sensor_id"], b["sensor_type"]) for b in blocks] == [("S", "telescope"), ("S", "antenna")]
    antenna = blocks[1]
    assert list(antenna)[9:] == [f"{f}_{s}" for f in ("range", "range_rate", "angular", "angular_rate", "tdoa")
                                 for s in ("bias", "noise", "status")] + ["ingest_delay_bias", "ingest_delay_noise",
                                                                          "status"]
    assert antenna["range_bias"] is not None and antenna["tdoa_bias"] is not None
    assert antenna["angular_bias"] is None  # a radar record without angles adds nothing to `angular`
    assert (antenna["correlated_observation_count"], antenna["ingest_delay_bias"]) == (2, 1.0)
    assert blocks[0]["ingest_delay_bias"] == 10.0

    for catalogue, error in [({"telescopes": 5}, TypeError), ({"antennas": [5]}, TypeError),
                             ({"antennas": [{"name": "A"}]}, KeyError), ({"telescopes": [{"id": 5}]}, TypeError)]:
        with pytest.raises(error):
            audit_norva_sensors([], catalogue, {}, hour, hour)
    with pytest.raises(TypeError):
        audit_norva_sensors([], {}, {"radar": 5}, hour, hour)
    with pytest.raises(TypeError, match="argument 'sensors'"):
        audit_norva_sensors([], [], {}, hour, hour)


def test_log_records_reach_the_python_loggers(caplog):
    caplog.set_level(logging.INFO)
    records = [optical(0, 300.0, satellite=SAT, creation_epoch="junk"), optical(1, 900.0, satellite="unknown")]
    audit_norva_optical([ELSET, {**ELSET, "id": "duplicate"}], records, span(600), span(600))
    logged = [(name, level, text) for name, level, text in caplog.record_tuples
              if name in (AUDIT_LOGGER, SAMPLE_LOGGER)]
    expected = [
        (AUDIT_LOGGER, logging.INFO, "auditing 2 optical observations against 2 elsets"),
        (SAMPLE_LOGGER, logging.INFO, "audit satellite cache: 1/1 satellites built"),
        (SAMPLE_LOGGER, logging.WARNING, "audit samples: 1/2 correlated observations retained, 1 dropped "
                                         "(uncached satellite or residual failure)"),
        (AUDIT_LOGGER, logging.INFO, "audit_norva_optical: collected 1 samples"),
    ]
    assert [r for r in logged if r[2] in {e[2] for e in expected}] == expected
    warnings = [text for name, level, text in logged if level == logging.WARNING and name == AUDIT_LOGGER]
    assert len(warnings) == 1 and warnings[0].startswith("ingest_delay: failed to parse creation_epoch 'junk': ")
