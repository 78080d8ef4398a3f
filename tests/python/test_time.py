"""The epoch, span and calendar classes of tarvelo.time."""
import datetime
import inspect
import json
import os
import math
import re
import struct
import subprocess
import sys

import pytest

import _fixture_data
from tarvelo.enums import TimeSystem
from tarvelo.time import CalendarComponents, ModifiedJulianDate, TimeSpan

MAX_DAYS = 106_751_991_167_300
DAY = 86_400_000_000_000
EXPECTED = json.loads((_fixture_data.DATA / "eop" / "expected_time.json").read_text())


@pytest.fixture(autouse=True)
def tables():
    _fixture_data.install()


def fields(epoch):
    return epoch.days, epoch.nanoseconds, epoch.time_system.get_name()


@pytest.mark.parametrize("days, ns, expected", [
    (0, DAY, (1, 0)),
    (0, -1, (-1, DAY - 1)),
    (MAX_DAYS, DAY, (MAX_DAYS, DAY - 1)),
    (-2**63, 0, (-MAX_DAYS, 0)),
    (60000, 5, (60000, 5)),
])
def test_constructor_normalises_and_saturates(days, ns, expected):
    epoch = ModifiedJulianDate(days, ns, TimeSystem.TT)
    assert (epoch.days, epoch.nanoseconds) == expected
    assert epoch.time_system == TimeSystem.TT


def test_constructor_argument_errors():
    with pytest.raises(TypeError, match="argument 'time_system'"):
        ModifiedJulianDate(0, 0, "UTC")
    with pytest.raises(OverflowError):
        ModifiedJulianDate(2**63, 0, TimeSystem.UTC)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'time_system'"):
        ModifiedJulianDate(0, 0)
    with pytest.raises(TypeError, match="argument 'iso'"):
        ModifiedJulianDate.from_iso(5)


@pytest.mark.parametrize("build, expected", [
    (lambda: ModifiedJulianDate.from_float(float("nan"), TimeSystem.TAI), (0, 0, "TAI")),
    (lambda: ModifiedJulianDate.from_float(math.inf, TimeSystem.TAI), (MAX_DAYS, DAY - 1, "TAI")),
    (lambda: ModifiedJulianDate.from_float(1e30, TimeSystem.TAI), (MAX_DAYS, DAY - 1, "TAI")),
    (lambda: ModifiedJulianDate.from_float(-math.inf, TimeSystem.TAI), (-MAX_DAYS, 0, "TAI")),
    (lambda: ModifiedJulianDate.from_float(51544.5, TimeSystem.TT), (51544, 43_200_000_000_000, "TT")),
    (lambda: ModifiedJulianDate.from_float(-0.25, TimeSystem.TT), (-1, 64_800_000_000_000, "TT")),
    (lambda: ModifiedJulianDate.from_ds50(0.0, TimeSystem.UTC), (33281, 0, "UTC")),
    (lambda: ModifiedJulianDate.from_gps_seconds(0.0), (44244, 0, "GPS")),
    (lambda: ModifiedJulianDate.from_gps_seconds(float("nan")), (0, 0, "GPS")),
    (lambda: ModifiedJulianDate.from_year_doy(2024, 1.5, TimeSystem.UTC), (60310, 43_200_000_000_000, "UTC")),
    (lambda: ModifiedJulianDate.from_calendar_components(CalendarComponents(2016, 12, 31, 23, 59, 60), TimeSystem.UTC),
     (57754, 0, "UTC")),
])
def test_float_and_calendar_constructors(build, expected):
    assert fields(build()) == expected


def test_calendar_views():
    epoch = ModifiedJulianDate.from_year_doy(2024, 1.5, TimeSystem.UTC)
    assert epoch.to_yydoy() == (24, 1.5)
    assert ModifiedJulianDate.from_year_doy(-1, 1.0, TimeSystem.UTC).to_yydoy()[0] == 99
    top = ModifiedJulianDate(MAX_DAYS, DAY - 1, TimeSystem.UTC)
    assert top.to_calendar_components().year == 2_147_483_647
    yy, doy = top.to_yydoy()
    assert yy == 47 and math.isfinite(doy) and doy > 1e13
    with pytest.raises(ValueError):
        top.to_datetime()
    c = ModifiedJulianDate(60000, 43_200_123_456_789, TimeSystem.TAI).to_calendar_components()
    assert (c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond) == (2023, 2, 25, 12, 0, 0, 123_456_789)


def test_julian_measures():
    epoch = ModifiedJulianDate(51544, 43_200_000_000_000, TimeSystem.TT)
    assert epoch.as_julian_date() == 2451545.0
    assert epoch.as_julian_centuries_past_j2000() == 0.0
    assert float(epoch) == 51544.5


def test_text_forms():
    epoch = ModifiedJulianDate(60000, 0, TimeSystem.TT)
    assert repr(epoch) == "ModifiedJulianDate(days=60000, nanoseconds=0, time_system='TT')"
    assert str(epoch) == epoch.to_iso() == "2023-02-25T00:00:00.000000000 TT"
    assert str(ModifiedJulianDate(60000, 1, TimeSystem.UTC)) == "2023-02-25T00:00:00.000000001Z"


@pytest.mark.parametrize("text, expected", [
    ("2023-02-25T12:00:00", (60000, 43_200_000_000_000, "UTC")),
    (" 2023-02-25T12:00:00.5Z ", (60000, 43_200_500_000_000, "UTC")),
    ("2023-02-25T00:00:00.000000001 GPS", (60000, 1, "GPS")),
])
def test_from_iso(text, expected):
    assert fields(ModifiedJulianDate.from_iso(text)) == expected


@pytest.mark.parametrize("text", ["2023-02-25", "2023-02-25T12:00:00 XYZ", "2023-13-01T00:00:00", "yesterday"])
def test_from_iso_refusal(text):
    with pytest.raises(ValueError) as error:
        ModifiedJulianDate.from_iso(text)
    assert str(error.value) == f"Invalid ISO 8601 format: {text}"


def test_datetime_bridge():
    aware = datetime.datetime(2024, 1, 1, 12, 0, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=2)))
    assert ModifiedJulianDate.from_datetime(aware) == ModifiedJulianDate(60310, 10 * 3600 * 10**9, TimeSystem.UTC)
    whole = datetime.datetime(2024, 1, 1, 0, 0, 0, 0, tzinfo=datetime.timezone.utc)
    assert ModifiedJulianDate.from_datetime(whole) == ModifiedJulianDate(60310, 0, TimeSystem.UTC)
    for wrong in ("2024-01-01", datetime.date(2024, 1, 1)):
        with pytest.raises(TypeError, match="^Expected datetime.datetime instance$"):
            ModifiedJulianDate.from_datetime(wrong)
    dt = ModifiedJulianDate(60000, 1_999_999_999, TimeSystem.UTC).to_datetime()
    assert dt == datetime.datetime(2023, 2, 25, 0, 0, 1, 999_999, tzinfo=datetime.timezone.utc)
    with pytest.raises(ValueError, match="^to_datetime\\(\\) only supports UTC time system$"):
        ModifiedJulianDate(60000, 0, TimeSystem.TAI).to_datetime()
    now = ModifiedJulianDate.now()
    assert now.time_system == TimeSystem.UTC and now.nanoseconds % 1000 == 0


def test_order_equality_and_hash():
    utc, tai = ModifiedJulianDate(5, 7, TimeSystem.UTC), ModifiedJulianDate(5, 7, TimeSystem.TAI)
    assert utc != tai and utc < tai and hash(utc) == hash(tai)
    assert ModifiedJulianDate(5, 7, TimeSystem.GPS) < ModifiedJulianDate(5, 8, TimeSystem.UTC)
    assert (utc == 5) is False
    with pytest.raises(TypeError):
        utc < 5


def test_hash_is_the_interpreter_hash_of_the_packed_fields():
    # The oracle: hash(struct.pack('<qq', days, ns)) in an interpreter with PYTHONHASHSEED=0.
    cases = [(60000, 43_200_000_000_000), (-1, 0), (MAX_DAYS, DAY - 1), (-MAX_DAYS, 0)]
    script = ("import struct, sys; from tarvelo.time import ModifiedJulianDate as M; from tarvelo.enums import TimeSystem as T;"
              f"cases = {cases!r};"
              "print(all(hash(M(d, n, T.UTC)) == hash(struct.pack('<qq', d, n)) for d, n in cases))")
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "True"


def test_span_arithmetic():
    epoch = ModifiedJulianDate(60000, DAY - 10, TimeSystem.TT)
    span = TimeSpan(0, 20)
    assert epoch + span == span + epoch == ModifiedJulianDate(60001, 10, TimeSystem.TT)
    assert epoch - TimeSpan(0, DAY) == ModifiedJulianDate(59999, DAY - 10, TimeSystem.TT)
    top = ModifiedJulianDate(MAX_DAYS, 0, TimeSystem.UTC) + TimeSpan(5, 1234)
    assert (top.days, top.nanoseconds) == (MAX_DAYS, 1234)
    with pytest.raises(TypeError):
        epoch + 1.0
    with pytest.raises(TypeError, match="^unsupported operand type for -: expected TimeSpan or ModifiedJulianDate$"):
        epoch - 1.0
    with pytest.raises(TypeError):
        1.0 - epoch


def test_epoch_differences():
    a = ModifiedJulianDate(MAX_DAYS, DAY - 1, TimeSystem.UTC)
    b = ModifiedJulianDate(-MAX_DAYS, 0, TimeSystem.UTC)
    assert repr(a - b) == f"TimeSpan(days={2 * MAX_DAYS}, nanoseconds={DAY - 1})"
    assert str(a - a) == "0d 0ns"
    utc = ModifiedJulianDate.from_iso("2017-01-15T08:00:00Z")
    assert str(utc.to_system(TimeSystem.TAI) - utc) == "0d 0ns"
    # Across systems without table coverage: a ValueError with the table's text, never a crash.
    with pytest.raises(ValueError, match="^Stale or limited leap seconds data cannot support 33282. Minimum MJD is 37300.$"):
        ModifiedJulianDate.from_iso("1950-01-02T00:00:00Z") - ModifiedJulianDate.from_iso("1950-01-01T00:00:00 TAI")


@pytest.mark.parametrize("case", EXPECTED["utc"], ids=lambda c: c["utc"])
def test_utc_scales_match_astropy(case):
    utc = ModifiedJulianDate.from_iso(case["utc"])
    for key, system in (("tai", TimeSystem.TAI), ("tt", TimeSystem.TT), ("gps", TimeSystem.GPS)):
        assert utc.to_system(system) == ModifiedJulianDate.from_iso(case[key])
        assert ModifiedJulianDate.from_iso(case[key]).to_system(TimeSystem.UTC) == utc


@pytest.mark.parametrize("case", EXPECTED["ut1"], ids=lambda c: c["utc"])
def test_ut1(case):
    utc = ModifiedJulianDate.from_iso(case["utc"])
    ut1 = utc.to_system(TimeSystem.UT1)
    offset = ModifiedJulianDate(ut1.days, ut1.nanoseconds, TimeSystem.UTC) - utc
    days, ns = map(int, re.findall(r"-?\d+", repr(offset)))
    assert abs(days * DAY + ns - case["ut1_minus_utc_ns"]) <= 1
    assert ut1.to_system(TimeSystem.UTC) == utc


@pytest.mark.parametrize("case", EXPECTED["tdb"], ids=lambda c: c["tt"])
def test_tdb(case):
    assert ModifiedJulianDate.from_iso(case["tt"]).to_tdb() == ModifiedJulianDate.from_iso(case["astropy_tdb"])


def test_conversion_failures_and_earth_rotation():
    outside = ModifiedJulianDate.from_iso("2020-01-01T12:00:00Z")
    with pytest.raises(ValueError, match=r"^Stale or limited finals data cannot support 58849\.5\. "
                                         r"MJD must be between 57700 and 57800\. finals\.2000 at .*/finals\.2000 "
                                         r"covers MJD 57700 to 57800, "):
        outside.to_system(TimeSystem.UT1)
    with pytest.raises(ValueError, match="^Stale or limited finals data"):
        outside.greenwich_angle
    angle = ModifiedJulianDate.from_iso("2017-01-01T18:30:00 TAI").greenwich_angle
    assert 0.0 <= angle < 2 * math.pi
    with pytest.raises(ValueError, match="^UTC conversion unavailable: required EOP tables are not loaded$"):
        ModifiedJulianDate.from_iso("1950-01-01T00:00:00 TAI").doy_and_local_solar_time(0.0)
    doy, lst = ModifiedJulianDate.from_iso("2017-02-01T01:00:00Z").doy_and_local_solar_time(-30.0)
    assert doy == pytest.approx(32 + 1 / 24, abs=1e-12) and lst == pytest.approx(23.0, abs=1e-12)


@pytest.mark.parametrize("build, expected", [
    (lambda: TimeSpan.from_hours(25), (1, 3_600_000_000_000)),
    (lambda: TimeSpan.from_seconds(-1e-9), (-1, DAY - 1)),
    (lambda: TimeSpan.from_seconds(2.5e-9), (0, 3)),
    (lambda: TimeSpan.from_seconds(float("nan")), (0, 0)),
    (lambda: TimeSpan.from_seconds(math.inf), (MAX_DAYS, DAY - 1)),
    (lambda: TimeSpan.from_seconds(-math.inf), (-MAX_DAYS, 0)),
    (lambda: TimeSpan.from_days(1e300), (MAX_DAYS, DAY - 1)),
    (lambda: TimeSpan.from_minutes(-1.5), (-1, DAY - 90_000_000_000)),
])
def test_span_constructors(build, expected):
    assert repr(build()) == "TimeSpan(days={}, nanoseconds={})".format(*expected)


def test_span_read_outs_and_identity():
    span = TimeSpan(0, 90_000_000_000_000)
    assert repr(span) == "TimeSpan(days=0, nanoseconds=90000000000000)"
    assert span.in_seconds() == 90000.0 and span.in_minutes() == 1500.0 and span.in_hours() == 25.0
    assert TimeSpan(1, 0).in_days() == 1.0 and TimeSpan(36525, 0).in_centuries() == 1.0
    assert str(TimeSpan.from_hours(25)) == "1d 3600000000000ns"
    huge = TimeSpan(2**62, 5)
    assert math.isfinite(huge.in_seconds()) and huge.in_seconds() == 9223372036854775807.0
    assert TimeSpan(1, 2) != TimeSpan(1, 2)  # identity comparison only
    assert TimeSpan.from_hours(1) is not TimeSpan.from_hours(1)


def test_calendar_components_record():
    c = CalendarComponents(2024, 2, 30)
    assert repr(c) == str(c) == "CalendarComponents(2024-02-30T00:00:00.000000000)"
    assert repr(CalendarComponents(12345, 1, 2, 3, 4, 5, 6)) == "CalendarComponents(12345-01-02T03:04:05.000000006)"
    assert repr(CalendarComponents(-5, 1, 1)) == "CalendarComponents(-005-01-01T00:00:00.000000000)"
    assert (c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond) == (2024, 2, 30, 0, 0, 0, 0)
    with pytest.raises(AttributeError):
        c.year = 5
    with pytest.raises(OverflowError):
        CalendarComponents(2**31, 1, 1)
    assert fields(ModifiedJulianDate.from_calendar_components(c, TimeSystem.TT)) == (60370, 0, "TT")


def test_classes_and_signatures():
    assert ModifiedJulianDate.__module__ == "tarvelo.time"
    assert ModifiedJulianDate.__doc__.startswith("A high-precision epoch represented as a Modified Julian Date (MJD).")
    assert TimeSpan.__doc__.startswith("A signed duration with nanosecond precision.")
    assert str(inspect.signature(ModifiedJulianDate.from_year_doy)) == "(year, day_of_year, time_system)"
    assert str(inspect.signature(CalendarComponents)) == "(year, month, day, hour=0, minute=0, second=0, nanosecond=0)"
    with pytest.raises(TypeError):
        class Sub(ModifiedJulianDate):
            pass
