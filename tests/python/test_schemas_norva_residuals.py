"""NORVA residual rows: one element set against records of every kind, checked against an
independent model (the sgp4 package for the orbit, a numpy topocentric model for the sites)."""
import logging
import math

import numpy as np
import pytest
from sgp4.api import WGS72, Satrec
from sgp4.propagation import gstime

import _fixture_data
from tarvelo.schemas import get_norva_residuals

_fixture_data.install()
LOGGER = "tarvelo.bindings.schemas.residuals"
# The log bridge caches a logger's level at its first record, so it is set before any call.
logging.getLogger(LOGGER).setLevel(logging.INFO)

C_KM_S = 299792.458
MU_WGS72 = 398600.8  # km^3/s^2, the constant of the SGP4 theory
OMEGA_EARTH = 7.292115146706979e-5  # rad/s
EPOCH_MJD = 57768.0  # 2017-01-15T00:00:00Z, inside the fixture Earth-orientation tables
UT1_MINUS_UTC = 0.5725  # s, IERS finals.2000 for 2017-01-15 (tests/data/eop), to 1e-4 s
MEAN_MOTION = 15.5  # rev/day
ELEMENTS = dict(eccentricity=0.0005, inclination=51.6, raan=120.0, argument_of_perigee=80.0, mean_anomaly=10.0)

ELSET = {"id": "elset-7", "satellite_id": "sat-1", "epoch": "2017-01-15T00:00:00Z",
         "type": "SGP4 with Kozai mean motion",
         "semi_major_axis": (MU_WGS72 / (MEAN_MOTION * 2 * math.pi / 86400.0) ** 2) ** (1 / 3),
         "mean_motion_dot": 0.0, "mean_motion_dot_dot": 0.0, "b_star": 0.0, "ballistic_coefficient": 0.0,
         "srp_coefficient": 0.0, **ELEMENTS}

SITE_1 = (33.8, -106.7, 1.5)
SITE_2 = (39.0, -104.0, 1.8)


def satrec():
    s = Satrec()
    e = {k: math.radians(v) for k, v in ELEMENTS.items() if k != "eccentricity"}
    s.sgp4init(WGS72, "i", 99999, EPOCH_MJD + 2400000.5 - 2433281.5, 0.0, 0.0, 0.0, ELEMENTS["eccentricity"],
               e["argument_of_perigee"], e["inclination"], e["mean_anomaly"], MEAN_MOTION * 2 * math.pi / 1440.0,
               e["raan"])
    return s


SAT = satrec()


def satellite(seconds):
    """TEME position and velocity (km, km/s) `seconds` after the element epoch."""
    error, r, v = SAT.sgp4(SAT.jdsatepoch, SAT.jdsatepochF + seconds / 86400.0)
    assert error == 0
    return np.array(r), np.array(v)


def site(seconds, lat_lon_alt):
    """A WGS-84 site at rest on the Earth, in TEME (GMST 1982 on UT1; polar motion left out)."""
    lat, lon, alt = (math.radians(lat_lon_alt[0]), math.radians(lat_lon_alt[1]), lat_lon_alt[2])
    a, f = 6378.137, 1 / 298.257223563
    e2 = f * (2 - f)
    n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    pef = np.array([(n + alt) * math.cos(lat) * math.cos(lon), (n + alt) * math.cos(lat) * math.sin(lon),
                    (n * (1 - e2) + alt) * math.sin(lat)])
    theta = gstime(EPOCH_MJD + 2400000.5 + (seconds + UT1_MINUS_UTC) / 86400.0)
    rot = np.array([[math.cos(theta), -math.sin(theta), 0], [math.sin(theta), math.cos(theta), 0], [0, 0, 1]])
    r = rot @ pef
    return r, np.cross([0, 0, OMEGA_EARTH], r)


def topocentric(seconds, lat_lon_alt):
    """Range, range rate, and the light-time corrected right ascension and declination (deg)."""
    s, sv = site(seconds, lat_lon_alt)
    r, v = satellite(seconds)
    d = r - s
    rho = np.linalg.norm(d)
    tau = 0.0
    for _ in range(4):
        tau = np.linalg.norm(satellite(seconds - tau)[0] - s) / C_KM_S
    seen = satellite(seconds - tau)[0] - s
    ra = math.degrees(math.atan2(seen[1], seen[0]))
    dec = math.degrees(math.atan2(seen[2], math.hypot(seen[0], seen[1])))
    return rho, d @ (v - sv) / rho, ra, dec


def iso(seconds):
    return f"2017-01-15T{int(seconds) // 3600:02d}:{int(seconds) % 3600 // 60:02d}:{int(seconds) % 60:02d}Z"


SITE_KEYS = ("sensor_latitude", "sensor_longitude", "sensor_altitude")
OFFSETS = {"right_ascension": 0.05, "declination": -0.03, "range": 1.5, "range_rate": 0.01, "tdoa": 2e-6}
TIMES = [600.0, 1500.0, 2400.0]


def records():
    """Records synthesised from the model at TIMES with OFFSETS added, one of each kind per time."""
    optical, radar, doa, rf = [], [], [], []
    for k, t in enumerate(TIMES):
        rho, rate, ra, dec = topocentric(t, SITE_1)
        sited = dict(zip(SITE_KEYS, SITE_1))
        optical.append({"id": f"o{k}", "epoch": iso(t), "telescope_id": "T", "angular_noise": 0.001,
                        "right_ascension": ra + OFFSETS["right_ascension"],
                        "declination": dec + OFFSETS["declination"], "visual_magnitude": 9.5, **sited})
        radar.append({"id": f"r{k}", "epoch": iso(t), "antenna_id": "R", "range": rho + OFFSETS["range"],
                      "range_rate": rate + OFFSETS["range_rate"], "right_ascension": ra + OFFSETS["right_ascension"],
                      "declination": dec + OFFSETS["declination"], **sited})
        rho2 = topocentric(t, SITE_2)[0]
        doa.append({"id": f"d{k}", "epoch": iso(t), "primary_antenna_id": "P", "secondary_antenna_id": "S",
                    "tdoa": (rho2 - rho) / C_KM_S + OFFSETS["tdoa"], "tdoa_noise": 1e-8,
                    **{"primary_" + key: v for key, v in zip(SITE_KEYS, SITE_1)},
                    **{"secondary_" + key: v for key, v in zip(SITE_KEYS, SITE_2)}})
        rf.append({"id": f"f{k}", "epoch": iso(t), "antenna_id": "F", "range_rate": rate + OFFSETS["range_rate"],
                   "review_status": "OK", **sited})
    return {"rf": rf, "doa": doa, "radar": radar, "optical": optical}


# Tolerances of the model: polar motion (about 0.3 arcsec, < 10 m at the site) is left out, and
# the light-time iteration here converges further than a one-step correction (a few metres at
# 7.6 km/s); at ranges above 500 km both stay below 5e-4 deg, 0.02 km, 5e-5 km/s and 1e-7 s.
TOLERANCE = {"right_ascension": 5e-4, "declination": 5e-4, "range": 0.02, "range_rate": 5e-5, "tdoa": 1e-7}
CHANNELS = {"optical": ["right_ascension", "declination"],
            "radar": ["range", "range_rate", "right_ascension", "declination"],
            "doa": ["tdoa"], "rf": ["range_rate"]}
DIFFERENCES = ["range", "range_rate", "right_ascension", "declination", "right_ascension_rate",
               "declination_rate", "tdoa", "fdoa"]


def test_rows_recover_known_offsets_in_kind_order():
    rows = get_norva_residuals(ELSET, records())
    assert [r["observation_id"] for r in rows] == ["o0", "o1", "o2", "r0", "r1", "r2", "d0", "d1", "d2",
                                                   "f0", "f1", "f2"]
    for row in rows:
        present = CHANNELS[row["type"]]
        for key in present:
            assert row[key] == pytest.approx(OFFSETS[key], abs=TOLERANCE[key]), (row["observation_id"], key)
        assert all(row[key] is None for key in DIFFERENCES if key not in present), row
        assert (row["total_error"] is None) == (row["type"] == "rf")


def test_row_layout_echoes_records_and_element_set():
    envelope = records()
    envelope["optical"][0]["satellite_id"] = "another-object"
    row = get_norva_residuals(ELSET, envelope)[0]
    assert list(row) == ["satellite_id", "observation_id", "elset_id", "elset_username", "elset_user_group_name",
                         "epoch", "total_error", "visual_magnitude", "review_status", "type", "range",
                         "range_rate", "right_ascension", "declination", "right_ascension_rate",
                         "declination_rate", "tdoa", "fdoa"]
    assert (row["satellite_id"], row["elset_id"], row["elset_username"], row["elset_user_group_name"]) == \
        ("sat-1", "elset-7", None, None)
    assert (row["epoch"], row["type"], row["visual_magnitude"], row["review_status"]) == \
        ("2017-01-15T00:10:00Z", "optical", 9.5, None)
    users = {**ELSET, "user_id": "u1", "user_group_id": "g1"}
    rf_row = get_norva_residuals(users, {"rf": envelope["rf"][:1]})[0]
    assert (rf_row["elset_username"], rf_row["elset_user_group_name"], rf_row["review_status"],
            rf_row["visual_magnitude"]) == ("u1", "g1", "OK", None)


def test_one_epoch_needs_no_cache_and_matches_the_spread_batch():
    spread = get_norva_residuals(ELSET, records())
    alone = get_norva_residuals(ELSET, {"optical": [records()["optical"][1]]})
    assert alone[0]["right_ascension"] == pytest.approx(spread[1]["right_ascension"], abs=1e-7)


ELSET_REQUIRED = [("id", 1), ("satellite_id", 2), ("epoch", 3), ("type", 4), ("semi_major_axis", "x"),
                  ("inclination", "x"), ("raan", "x"), ("eccentricity", "x"), ("argument_of_perigee", "x"),
                  ("mean_anomaly", "x"), ("mean_motion_dot", "x"), ("mean_motion_dot_dot", "x"), ("b_star", "x"),
                  ("ballistic_coefficient", "x"), ("srp_coefficient", "x")]
RF_REQUIRED = [("id", 1), ("epoch", 2), ("antenna_id", 3), ("sensor_latitude", "x"), ("sensor_longitude", "x"),
               ("sensor_altitude", "x")]


@pytest.mark.parametrize("kind,index", [("elset", i) for i in range(len(ELSET_REQUIRED))] +
                         [("rf", i) for i in range(len(RF_REQUIRED))])
def test_required_keys_fail_in_table_order(kind, index):
    keys = ELSET_REQUIRED if kind == "elset" else RF_REQUIRED
    base = ELSET if kind == "elset" else records()["rf"][0]
    call = (lambda r: get_norva_residuals(r, {})) if kind == "elset" else \
        (lambda r: get_norva_residuals(ELSET, {"rf": [r]}))
    key = keys[index][0]
    missing = {**base, **dict(keys[index + 1:])}
    del missing[key]
    with pytest.raises(KeyError) as caught:
        call(missing)
    assert caught.value.args == (key,)
    for bad in (None, keys[index][1]):
        record = {k: v for k, v in base.items() if k not in dict(keys[index + 1:])}
        record[key] = bad
        with pytest.raises(TypeError):
            call(record)


def test_reading_errors_and_failures(caplog):
    with pytest.raises(TypeError, match="argument 'norva_elset'"):
        get_norva_residuals([], {})
    with pytest.raises(TypeError, match="argument 'norva_observations'"):
        get_norva_residuals(ELSET, None)
    with pytest.raises(TypeError):  # optional numbers of RF records are read even though unused
        get_norva_residuals(ELSET, {"rf": [{**records()["rf"][0], "bandwidth": "wide"}]})
    broken = {k: v for k, v in ELSET.items() if k != "type"}
    with pytest.raises(KeyError):  # the element set is read before the records
        get_norva_residuals(broken, {"optical": [{}]})
    logger = LOGGER
    caplog.clear()
    assert get_norva_residuals(ELSET, {}) == []
    envelope = records()
    envelope["radar"][2]["epoch"] = "not an epoch"
    with pytest.raises(ValueError, match="^Invalid ISO 8601 format: not an epoch$"):
        get_norva_residuals(ELSET, envelope)
    with pytest.raises(ValueError, match="^Invalid ISO 8601 format: tomorrow$"):
        get_norva_residuals({**ELSET, "epoch": "tomorrow"}, {})
    messages = [(r.name, r.levelname, r.getMessage()) for r in caplog.records if r.name == logger]
    assert messages == [
        (logger, "INFO", "calculating 0 residuals for satellite sat-1 (0 optical / 0 radar / 0 doa / 0 rf)"),
        (logger, "INFO", "successfully calculated 0 residuals for satellite sat-1"),
        (logger, "INFO", "calculating 12 residuals for satellite sat-1 (3 optical / 3 radar / 3 doa / 3 rf)"),
        (logger, "ERROR", "failed to calculate 12 residuals for satellite sat-1 (3 optical / 3 radar / 3 doa / "
                          "3 rf): Invalid ISO 8601 format: not an epoch"),
        (logger, "INFO", "calculating 0 residuals for satellite sat-1 (0 optical / 0 radar / 0 doa / 0 rf)"),
        (logger, "ERROR", "failed to calculate 0 residuals for satellite sat-1 (0 optical / 0 radar / 0 doa / "
                          "0 rf): Invalid ISO 8601 format: tomorrow"),
    ]
