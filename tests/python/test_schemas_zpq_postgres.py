"""ZPQ query results handed over as data frames (polars, pyarrow, pandas) through the Arrow C
stream interface: observation rows and element-set rows."""
import datetime
import decimal
import logging
import math

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest
from sgp4.api import WGS72, Satrec
from sgp4.exporter import export_tle

import _fixture_data
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.schemas import zpq_postgres_df_to_observations, zpq_postgres_elset_df_to_constellation
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
LOGGER = "tarvelo.bindings.schemas.zpq_postgres"
# The log bridge caches a logger's level at its first record, so it is set before any call.
logging.getLogger(LOGGER).setLevel(logging.INFO)

ROWS = 9
COLUMNS = {
    "id": [f"obs-{i}" for i in range(ROWS)],
    "epoch": [f"2017-01-15T0{i}:00:00+00:00" for i in range(ROWS)],
    "right_ascension": [0.1 * i if i % 3 else None for i in range(ROWS)],
    "declination": [-0.2 + 0.01 * i for i in range(ROWS)],
    "range": [None if i % 2 else 1000.0 + i for i in range(ROWS)],
    "visual_magnitude": [12.0 + i for i in range(ROWS)],
    "radar_cross_section": [None] * (ROWS - 1) + [2.5],
    "sensor_id": ["s-a" if i < 5 else "s-b" for i in range(ROWS)],
    "provider_id": [f"p{i}" if i % 4 else None for i in range(ROWS)],
    "zpq_id": [str(25544 + i) for i in range(ROWS)],
    "sensor_latitude": [0.5] * ROWS,
    "sensor_longitude": [-1.9] * ROWS,
    "sensor_altitude": [1.5] * ROWS,
}


def summary(o):
    """Every field a row sets, as plain values."""
    t = o.topocentric_state
    e = t.elements
    origin = t.origin_state
    return (o.id, o.sensor.id, o.sensor.name, o.sensor.angular_noise, o.sensor.range_noise,
            o.sensor.range_rate_noise, o.sensor.angular_rate_noise, (t.epoch.days, t.epoch.nanoseconds),
            e.right_ascension, e.declination, e.range, e.range_rate, e.right_ascension_rate, e.declination_rate,
            str(t.reference_frame), str(origin.reference_frame), origin.position.x, origin.position.y,
            origin.position.z, origin.velocity.x, o.signal_measurement, o.visual_magnitude, o.radar_cross_section,
            o.observed_satellite_id, o.expected_satellite_id, o.light_time_correction)


def test_polars_pyarrow_and_pandas_frames_give_identical_observations():
    frames = [pl.DataFrame(COLUMNS), pa.table(COLUMNS), pd.DataFrame(COLUMNS)]
    results = [[summary(o) for o in zpq_postgres_df_to_observations(f)] for f in frames]
    assert results[0] == results[1] == results[2]
    first, second = results[0][:2]
    assert first[:8] == ("obs-0", "s-a", None, 8.726646259971648e-06, 0.1, None, None, (57768, 0))
    assert first[8:11] == (None, -0.2, 1000.0) and second[8:11] == (0.1, -0.19, None)
    assert second[4] is None  # no range, no range noise
    assert first[14:16] == ("TEME", "TEME") and first[20] is None and first[-1] is True
    assert (first[21], first[22], first[23], first[24]) == (12.0, None, "25544", None)
    # The observer: the WGS-84 site (radians, km) at rest on the Earth, carried into TEME, which
    # shares the Earth's axis up to polar motion (0.3 arcsec, under 0.01 km at the surface).
    a, f = 6378.137, 1 / 298.257223563
    n = a / math.sqrt(1 - f * (2 - f) * math.sin(0.5) ** 2)
    assert first[18] == pytest.approx((n * (1 - f) ** 2 + 1.5) * math.sin(0.5), abs=0.01)
    assert math.hypot(first[16], first[17]) == pytest.approx((n + 1.5) * math.cos(0.5), abs=0.01)
    assert zpq_postgres_df_to_observations(pl.DataFrame(COLUMNS).head(0)) == []


def frame(**changes):
    """A one-row polars frame of the required columns, with columns changed or removed (None)."""
    columns = {"id": ["a"], "epoch": ["2017-01-15T00:00:00Z"], "sensor_id": ["s"], "sensor_latitude": [0.5],
               "sensor_longitude": [1.0], "sensor_altitude": [0.1]}
    columns.update(changes)
    return pl.DataFrame({k: v for k, v in columns.items() if v is not None})


def iso_error(text):
    with pytest.raises(ValueError) as caught:
        ModifiedJulianDate.from_iso(text)
    return caught.value.args[0]


MJD = 57768  # 2017-01-15
UNIX_DAYS = MJD - 40587
EPOCH_CASES = [
    # (epoch column, expected (days, nanoseconds) or the row's error message)
    (["2017-01-15T00:00:00+00:00"], (MJD, 0)),
    (["  2017-01-15T00:00:00+0000 "], (MJD, 0)),
    (["2017-01-15T00:00:00+00"], (MJD, 0)),
    (["2017-01-15T06:00:00 TAI"], (MJD, 6 * 3600 * 10 ** 9)),
    (["2017-01-15T00:00:00+05:00"], "failed to parse ZPQ PostgreSQL row 0: " + iso_error("2017-01-15T00:00:00+05:00")),
    ([None], "failed to parse ZPQ PostgreSQL row 0: epoch must not be null"),
    (pl.Series([UNIX_DAYS * 86400 * 10 ** 9 - 1], dtype=pl.Datetime("ns")), (MJD - 1, 86400 * 10 ** 9 - 1)),
    (pl.Series([UNIX_DAYS * 86400 * 10 ** 6 + 5], dtype=pl.Datetime("us", "Europe/Paris")), (MJD, 5000)),
    (pl.Series([UNIX_DAYS * 86400 * 1000 + 1000], dtype=pl.Datetime("ms")), (MJD, 10 ** 9)),
    (pl.Series([9_223_372_036_854_776], dtype=pl.Datetime("us")),
     "failed to parse ZPQ PostgreSQL row 0: epoch overflows nanosecond range"),
    (pl.Series([datetime.date(2017, 1, 15)]), "failed to parse ZPQ PostgreSQL row 0: " + iso_error("2017-01-15")),
]


@pytest.mark.parametrize("epoch,expected", EPOCH_CASES)
def test_epoch_cells(epoch, expected):
    if isinstance(expected, str):
        with pytest.raises(ValueError) as caught:
            zpq_postgres_df_to_observations(frame(epoch=epoch))
        assert caught.value.args == (expected,)
    else:
        o, = zpq_postgres_df_to_observations(frame(epoch=epoch))
        assert (o.topocentric_state.epoch.days, o.topocentric_state.epoch.nanoseconds) == expected


def test_epochs_around_1970(run_fresh):
    # Earth-orientation values (any will do) around 1970 let the observer be built there.
    out = run_fresh(f"""
        import datetime, os, pathlib, shutil, sys
        sys.path.insert(0, {str(_fixture_data.DATA.parent / "python")!r})
        import _fixture_data
        tables = _fixture_data.install()
        for name in ("finals.1980", "finals.2000"):
            template = (tables / name).read_text().splitlines()[0]
            lines = []
            for mjd in range(40570, 40600):
                day = datetime.date(1858, 11, 17) + datetime.timedelta(days=mjd)
                lines.append(f"{{day.year % 100:2d}}{{day.month:2d}}{{day.day:2d}} {{mjd:8.2f}}" + template[15:])
            (tables / name).write_text("\\n".join(lines) + "\\n")
        import polars as pl
        from tarvelo.schemas import zpq_postgres_df_to_observations
        for count, unit in [(-1, "ns"), (0, "ns"), (1000, "ms"), (-1, "us")]:
            row = {{"id": [1], "epoch": pl.Series([count], dtype=pl.Datetime(unit)), "sensor_id": ["s"],
                   "sensor_latitude": [0.5], "sensor_longitude": [0.0], "sensor_altitude": [0.0]}}
            epoch = zpq_postgres_df_to_observations(pl.DataFrame(row))[0].topocentric_state.epoch
            print(epoch.days, epoch.nanoseconds)
    """)
    assert out.split("\n")[:4] == ["40586 86399999999999", "40587 0", "40587 1000000000", "40586 86399999999000"]


def test_cell_types_and_missing_columns():
    # Integer ids read as their text, number columns take text that parses, booleans, categoricals.
    o, = zpq_postgres_df_to_observations(frame(id=[42], sensor_latitude=["0.5"], sensor_altitude=[True],
                                               sensor_id=pl.Series(["cat"], dtype=pl.Categorical),
                                               declination=pl.Series([0.25], dtype=pl.Float32),
                                               range=[float("nan")], zpq_id=[7]))
    e = o.topocentric_state.elements
    assert (o.id, o.sensor.id, o.observed_satellite_id, e.right_ascension, e.declination) == \
        ("42", "cat", "7", None, 0.25)
    assert math.isnan(e.range) and o.sensor.range_noise == 0.1 and o.sensor.angular_noise == 8.726646259971648e-6
    # Only optional columns missing: no angles, range, magnitude, cross section or tags, no noise.
    bare, = zpq_postgres_df_to_observations(frame())
    assert summary(bare)[3:5] == (None, None) and summary(bare)[8:11] == (None, None, None)
    assert summary(bare)[21:25] == (None, None, None, None)
    for changes, column in [({"sensor_id": None}, "sensor_id"), ({"sensor_id": None, "id": None}, "id"),
                            ({"sensor_altitude": None}, "sensor_altitude"), ({"epoch": None}, "epoch")]:
        with pytest.raises(ValueError) as caught:
            zpq_postgres_df_to_observations(frame(**changes))
        assert caught.value.args == (f"missing required ZPQ PostgreSQL column {column}",)


# Non-text cells read as text show as the module displays them.
DISPLAY_CASES = [
    (pl.Series([42], dtype=pl.Int8), "42"),
    (pl.Series([2 ** 64 - 1], dtype=pl.UInt64), "18446744073709551615"),
    (pl.Series([2.5]), "2.5"),
    (pl.Series([0.1], dtype=pl.Float32), "0.1"),
    (pa.array(np.array([1.5], dtype=np.float16)), "1.5"),
    (pl.Series([True]), "true"),
    (pl.Series([datetime.date(2017, 1, 15)]), "2017-01-15"),
    (pl.Series([datetime.datetime(2017, 1, 15, 6)], dtype=pl.Datetime("ms")), "2017-01-15T06:00:00.000000000Z"),
    (pl.Series([[1, None, 3]]), "[1, null, 3]"),
    (pl.Series([{"a": 1, "b": "x"}]), '{a: 1, b: "x"}'),
    (pl.Series(["cat"], dtype=pl.Categorical), "cat"),
    (pa.array([b"\x01\xff"]), "01ff"),
    (pa.array([decimal.Decimal("-12.50")]), "-12.50"),
]


@pytest.mark.parametrize("column,text", DISPLAY_CASES)
def test_cells_read_as_text(column, text):
    table = pa.table({**{k: pa.array(v) for k, v in frame().to_dict(as_series=False).items()},
                      "id": column if isinstance(column, pa.Array) else column.to_arrow()})
    assert zpq_postgres_df_to_observations(table)[0].id == text


def test_decimal_columns_read_as_numbers():
    # A PostgreSQL numeric column reaches the frame as decimals (polars through psycopg or
    # connectorx): each cell is its exact value rounded to the nearest 64-bit float.
    texts = {"declination": "-0.1234567890123456789012", "range": "41234.567890123456789",
             "sensor_latitude": "0.50000000000000000001"}
    base = {k: pa.array(v) for k, v in frame().to_dict(as_series=False).items()}
    decimals = pa.table({**base, **{k: pa.array([decimal.Decimal(t)], type=pa.decimal128(38, len(t.split(".")[1])))
                                    for k, t in texts.items()}})
    floats = pa.table({**base, **{k: pa.array([float(decimal.Decimal(t))]) for k, t in texts.items()}})
    expected = summary(zpq_postgres_df_to_observations(floats)[0])
    assert expected[9:11] == (-0.12345678901234568, 41234.56789012346)
    for f in (decimals, pl.from_arrow(decimals), decimals.to_pandas(types_mapper=pd.ArrowDtype)):
        assert summary(zpq_postgres_df_to_observations(f)[0]) == expected


ROW_ERRORS = [
    ({"range": pl.Series([[1.0, 2.0]])}, "range must be numeric or null"),
    ({"sensor_latitude": ["north"]}, "sensor_latitude must be numeric"),
    ({"sensor_latitude": pl.Series([[0.5]])}, "sensor_latitude must be numeric"),
    ({"sensor_longitude": pa.array(np.array([1.0], dtype=np.float16))}, "sensor_longitude must be numeric"),
    ({"visual_magnitude": pl.Series([{"a": 1}])}, "visual_magnitude must be numeric or null"),
    ({"sensor_id": [None]}, "sensor_id must not be null"),
    ({"id": [None], "sensor_id": [None]}, "id must not be null"),
    ({"epoch": ["yesterday"]}, iso_error("yesterday")),
]


@pytest.mark.parametrize("changes,message", ROW_ERRORS)
def test_row_errors(changes, message):
    table = pa.table({k: v if isinstance(v, pa.Array) else pa.array(pl.Series(v).to_arrow())
                      for k, v in {**frame().to_dict(as_series=False), **changes}.items()})
    with pytest.raises(ValueError) as caught:
        zpq_postgres_df_to_observations(table)
    assert caught.value.args == (f"failed to parse ZPQ PostgreSQL row 0: {message}",)


def test_a_failing_row_fails_the_whole_frame():
    columns = dict(COLUMNS, sensor_altitude=[1.5] * 7 + [None, 1.5])
    with pytest.raises(ValueError) as caught:
        zpq_postgres_df_to_observations(pl.DataFrame(columns))
    assert caught.value.args == ("failed to parse ZPQ PostgreSQL row 7: sensor_altitude must not be null",)
    # Outside the Earth-orientation tables the site cannot be put into TEME.
    with pytest.raises(ValueError, match="^failed to build ZPQ PostgreSQL row 0: .*47892"):
        zpq_postgres_df_to_observations(frame(epoch=["1990-01-01T00:00:00Z"]))
    # Batches of a chunked table are read as one frame.
    chunked = pa.concat_tables([pa.table(frame().to_dict(as_series=False)), pa.table(frame(id=["b"]).to_dict(
        as_series=False))])
    assert [o.id for o in zpq_postgres_df_to_observations(chunked)] == ["a", "b"]
    for bad in ([1, 2], {"id": ["a"]}, None):
        with pytest.raises(TypeError, match="^argument 'dataframe': "):
            zpq_postgres_df_to_observations(bad)


# ---- Element sets -----------------------------------------------------------------------------

def element_set(catalogue, day, mean_anomaly):
    """Two TLE lines written by the sgp4 package: an ISS-like orbit at 2017-01-15 + day."""
    s = Satrec()
    s.sgp4init(WGS72, "i", catalogue, 24487.0 + day, 1e-4, 0.0, 0.0, 0.0005, math.radians(80.0),
               math.radians(51.6), math.radians(mean_anomaly), 15.5 * 2 * math.pi / 1440.0, math.radians(120.0))
    s.classification, s.intldesg, s.elnum, s.revnum, s.ephtype = "U", "98067A", 999, 1000, 0
    return export_tle(s)


SET_A1, SET_A2, SET_B = element_set(25544, 0.0, 10.0), element_set(25544, 1.0, 40.0), element_set(43013, 0.5, 200.0)
START, END, STEP = ModifiedJulianDate(MJD, 0, TimeSystem.UTC), ModifiedJulianDate(MJD + 2, 0, TimeSystem.UTC), TimeSpan.from_seconds(600.0)


def elset_frame(rows, names=True):
    columns = {"zpq_id": [r[0] for r in rows], "elset_line_1": [r[1][0] for r in rows],
               "elset_line_2": [r[1][1] for r in rows]}
    if names:
        columns["name"] = [r[2] for r in rows]
    return pl.DataFrame(columns)


def sgp4_positions(sets, epochs):
    sats = [Satrec.twoline2rv(*s) for s in sets]
    out = []
    for e in epochs:
        jd = e.days + 2400000.5
        out.append([np.array(s.sgp4(jd, e.nanoseconds / 86400e9)[1]) for s in sats])
    return out


def test_element_sets_group_by_object_and_stitch_over_the_window(caplog):
    caplog.clear()
    rows = [("A", SET_A2, "first name"), ("B", SET_B, None), ("A", SET_A1, "second name")]
    constellation = zpq_postgres_elset_df_to_constellation(elset_frame(rows), START, END, STEP)
    assert constellation.keys() == ["A", "B"]
    assert (constellation.ephemeris_cache_start, constellation.ephemeris_cache_end) == (START, END)
    a, b = constellation.get_satellite("A"), constellation.get_satellite("B")
    assert (a.name, b.name) == ("first name", None)
    for satellite, sets in [(a, [SET_A1, SET_A2]), (b, [SET_B])]:
        states = satellite.ephemeris.get_states()
        epochs = [s.epoch for s in states]
        assert (epochs[0], epochs[-1], len(epochs)) == (START, END, 2 * 144 + 1)
        assert all(str(s.reference_frame) == "TEME" for s in states)
        expected = sgp4_positions(sets, epochs)
        for k, state in enumerate(states):
            p = np.array([state.position.x, state.position.y, state.position.z])
            # Every grid state follows one of the object's sets (the one current there).
            assert min(np.linalg.norm(p - q) for q in expected[k]) < 1e-3, (satellite.id, k)
        # Each end of the window follows the set nearest to it.
        first = np.array([states[0].position.x, states[0].position.y, states[0].position.z])
        last = np.array([states[-1].position.x, states[-1].position.y, states[-1].position.z])
        assert np.linalg.norm(first - expected[0][0]) < 1e-3 and np.linalg.norm(last - expected[-1][-1]) < 1e-3
    records = [(r.levelname, r.getMessage()) for r in caplog.records if r.name == LOGGER]
    assert records == [("INFO", "zpq_postgres elset constellation: 2/2 satellites built")]

    itrf = zpq_postgres_elset_df_to_constellation(elset_frame(rows[1:2], names=False), START,
                                                  ModifiedJulianDate(MJD, 3600 * 10 ** 9, TimeSystem.UTC), STEP,
                                                  reference_frame=ReferenceFrame.ITRF)
    assert str(itrf.get_satellite("B").ephemeris.get_states()[0].reference_frame) == "ITRF"


def test_element_set_failures_and_purging(caplog):
    broken = (SET_B[0], SET_B[1][:30])
    rows = [("A", SET_A1, None), ("B", SET_B, None), ("B", broken, None), ("B", SET_B, None)]
    with pytest.raises(ValueError, match=r"^failed to parse element set for zpq_id B \(row 2\): "):
        zpq_postgres_elset_df_to_constellation(elset_frame(rows), START, END, STEP)
    caplog.clear()
    kept = zpq_postgres_elset_df_to_constellation(elset_frame(rows), START, END, STEP, True)
    assert kept.keys() == ["A"]
    assert [(r.levelname, r.getMessage()) for r in caplog.records if r.name == LOGGER] == \
        [("WARNING", "zpq_postgres elset constellation: 1/2 satellites built, 1 dropped")]

    for purge in (False, True):
        with pytest.raises(ValueError) as caught:
            zpq_postgres_elset_df_to_constellation(elset_frame([("A", SET_A1, None), ("B", (SET_B[0], None), None)]),
                                                   START, END, STEP, purge)
        assert caught.value.args == ("elset_line_2 must not be null",)
    with pytest.raises(ValueError) as caught:
        zpq_postgres_elset_df_to_constellation(elset_frame(rows).drop("elset_line_1"), START, END, STEP)
    assert caught.value.args == ("missing required ZPQ PostgreSQL column elset_line_1",)

    # An inverted window fails every build: raised, or purged to an empty constellation.
    with pytest.raises(ValueError, match="^failed to build ephemeris for zpq_id A: "):
        zpq_postgres_elset_df_to_constellation(elset_frame(rows[:1]), END, START, STEP)
    caplog.clear()
    empty = zpq_postgres_elset_df_to_constellation(elset_frame(rows[:1]), END, START, STEP, purge_on_fail=True)
    assert empty.keys() == [] and (empty.ephemeris_cache_start, empty.ephemeris_cache_end) == (END, START)
    assert [r.getMessage() for r in caplog.records if r.name == LOGGER] == \
        ["zpq_postgres elset constellation: 0/1 satellites built, 1 dropped"]


def test_element_set_frames_edge_cases(caplog):
    ids = pl.DataFrame({"zpq_id": [25544], "elset_line_1": [SET_A1[0]], "elset_line_2": [SET_A1[1]]})
    assert zpq_postgres_elset_df_to_constellation(ids, START, END, STEP).keys() == ["25544"]
    named = elset_frame([("A", SET_A1, None), ("A", SET_A2, "late")])
    assert zpq_postgres_elset_df_to_constellation(named, START, END, STEP).get_satellite("A").name is None
    caplog.clear()
    empty = zpq_postgres_elset_df_to_constellation(elset_frame([]).head(0), START, END, STEP)
    assert empty.keys() == [] and empty.ephemeris_cache_end == END
    assert [r.getMessage() for r in caplog.records if r.name == LOGGER] == \
        ["zpq_postgres elset constellation: 0/0 satellites built"]
    for bad, name in [((1.0, START, END, STEP), "dataframe"), ((ids, "start", END, STEP), "start"),
                      ((ids, START, END, 600.0), "step")]:
        with pytest.raises(TypeError, match=f"^argument '{name}'"):
            zpq_postgres_elset_df_to_constellation(*bad)
