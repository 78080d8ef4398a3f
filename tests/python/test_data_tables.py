"""The Earth-orientation and space-weather table classes of tarvelo.data, over fixture tables."""
import math

import pytest

import _fixture_data
from tarvelo.data import (Finals1980, Finals1980Fields, Finals2000, Finals2000Fields, SpaceWeather,
                          SpaceWeatherFields, TarVeloData)
from tarvelo.enums import TimeSystem
from tarvelo.time import ModifiedJulianDate

ARCSEC = math.pi / 648000.0
MAS = ARCSEC / 1000.0
DAY = 86_400_000_000_000


@pytest.fixture(autouse=True)
def tables():
    _fixture_data.install()


def utc(days, ns=0):
    return ModifiedJulianDate(days, ns, TimeSystem.UTC)


def test_registry_and_reprs():
    assert TarVeloData.finals1980 is TarVeloData.finals1980
    assert isinstance(TarVeloData.finals2000, Finals2000) and isinstance(TarVeloData.space_weather, SpaceWeather)
    assert repr(TarVeloData.finals1980) == "Finals1980(<IERS IAU 1980 EOP table>)"
    assert repr(TarVeloData.finals2000) == "Finals2000(<IERS IAU 2000A EOP table>)"
    assert repr(TarVeloData.space_weather) == "SpaceWeather(<Celestrak space-weather table>)"
    for cls in (Finals1980, SpaceWeatherFields, TarVeloData, Finals2000Fields):
        with pytest.raises(TypeError, match="cannot create"):
            cls()
    assert TarVeloData.finals1980.at.__doc__.splitlines()[0] == "Interpolate the EOP record at an epoch."
    assert TarVeloData.space_weather.at.__doc__.splitlines()[0] == "Interpolate the space-weather record at an epoch."


def test_finals1980_row_at_midnight():
    # 161231 57753.00 I  0.081400 0.000052  0.263094 0.000039  I-0.4077601 0.0000078 ... -99.177 0.300 -9.264 0.024
    row = TarVeloData.finals1980.at(utc(57753))
    assert isinstance(row, Finals1980Fields)
    assert row.ut1_utc == pytest.approx(-0.4077601, abs=1e-15)
    assert row.ut1_utc_error == 0.0000078
    assert row.polar_x == pytest.approx(0.081400 * ARCSEC, rel=1e-15) and row.polar_x_error == 0.000052
    assert row.polar_y == pytest.approx(0.263094 * ARCSEC, rel=1e-15) and row.polar_y_error == 0.000039
    assert row.delta_psi == pytest.approx(-99.177 * MAS, rel=1e-15) and row.delta_psi_error == 0.300
    assert row.delta_epsilon == pytest.approx(-9.264 * MAS, rel=1e-15) and row.delta_epsilon_error == 0.024
    assert repr(row) == "Finals1980Fields(ut1_utc=-0.4077601 s, polar_x=0.000000 rad, polar_y=0.000001 rad)"
    with pytest.raises(AttributeError):
        row.polar_x = 0.0


def test_finals2000_interpolates_shifted_instants():
    midnight = TarVeloData.finals2000.at(utc(57754))
    assert isinstance(midnight, Finals2000Fields)
    assert (midnight.dx, midnight.dy) == pytest.approx((0.012 * MAS, -0.168 * MAS), rel=1e-15)
    # The same instant given in TAI is the UTC midnight; a TAI midnight is 37 s earlier in UTC.
    same = TarVeloData.finals2000.at(utc(57754).to_system(TimeSystem.TAI))
    assert same.ut1_utc == midnight.ut1_utc
    shifted = TarVeloData.finals2000.at(ModifiedJulianDate(57754, 0, TimeSystem.TAI))
    # 37 s before the leap second's end: UT1 - UTC still in the old regime, a second lower.
    assert shifted.ut1_utc == pytest.approx(midnight.ut1_utc - 1.0, abs=1e-5)
    assert repr(midnight).startswith("Finals2000Fields(ut1_utc=0.5912821 s,")


def test_finals_coverage_errors():
    assert TarVeloData.finals1980.at(utc(57800)).ut1_utc == pytest.approx(0.5327118, abs=1e-15)
    # A fractional day inside the table that the interpolation cannot serve names the range it can.
    inside = (r"A fractional MJD must be between 57701 and 57799 \(interpolation takes the table day before it and "
              r"the two after\); whole days between 57700 and 57800\.")
    for epoch, stated in ((utc(57800, DAY // 2), r"MJD must be between 57700 and 57800\."), (utc(57700, DAY // 2), inside),
                          (utc(57799, DAY // 4), inside), (utc(57650), r"MJD must be between 57700 and 57800\.")):
        with pytest.raises(ValueError, match=r"^Stale or limited finals data cannot support [0-9.]+\. " + stated +
                                             r" finals\.1980 at .*/finals\.1980 "
                                             r"covers MJD 57700 to 57800, 2016-11-08 to 2017-02-16\. Fix: run "
                                             r"tarvelo\.data\.load_data_files\(force_update=True\) in a new process"):
            TarVeloData.finals1980.at(epoch)
    with pytest.raises(ValueError, match=r"^Stale or limited leap seconds data cannot support 33282\. Minimum MJD is 37300\.$"):
        TarVeloData.finals2000.at(ModifiedJulianDate.from_iso("1950-01-01T00:00:00 TAI"))
    with pytest.raises(TypeError, match="argument 'epoch'"):
        TarVeloData.finals1980.at(57753.0)


def test_space_weather_lookup():
    # 2016-12-31: AP 3 9 7 12 18 18 18 12, AP_AVG 12, F10.7_ADJ 71.1, F10.7_ADJ_CENTER81 74.2, KP_SUM 203 (Kp x 10)
    row = TarVeloData.space_weather.at(utc(57753))
    assert isinstance(row, SpaceWeatherFields)
    assert [row.ap1, row.ap2, row.ap3, row.ap4, row.ap5, row.ap6, row.ap7, row.ap8] == [3, 9, 7, 12, 18, 18, 18, 12]
    assert (row.ap_avg, row.f107, row.f107a, row.kp_sum) == pytest.approx((12.0, 71.1, 74.2, 20.3))
    assert repr(row) == "SpaceWeatherFields(f107=71.1 SFU, ap_avg=12.0, kp_sum=20.3)"
    nxt = TarVeloData.space_weather.at(utc(57754))
    quarter = TarVeloData.space_weather.at(utc(57753, DAY // 4))
    assert quarter.f107 == pytest.approx(row.f107 + 0.25 * (nxt.f107 - row.f107))
    # Outside the table, inside the nine-year gap before the monthly rows, and fractional on the last day all fail.
    for epoch in (utc(57692), utc(57900), utc(61284, DAY // 2)):
        with pytest.raises(ValueError, match=r"^Stale or limited space weather data cannot support [0-9.]+\. "
                                             r"MJD must be between 57693 and 61284\. space-weather\.csv at "
                                             r".*/space-weather\.csv covers MJD 57693 to 61284, "):
            TarVeloData.space_weather.at(epoch)
    predicted = TarVeloData.space_weather.at(utc(61253))  # monthly prediction without Ap or Kp
    assert math.isnan(predicted.ap_avg) and math.isnan(predicted.kp_sum) and predicted.f107 == 123.4


@pytest.mark.parametrize("hour, field", [
    (25.0, "ap1"), (-1.0, "ap8"), (8.99, "ap3"), (24.0, "ap1"), (21.0, "ap8"),
    (float("nan"), "ap1"), (float("inf"), "ap1"), (-float("inf"), "ap1"),
])
def test_ap_for_utc_hour(hour, field):
    row = TarVeloData.space_weather.at(utc(57753))
    assert row.ap_for_utc_hour(hour) == getattr(row, field)


def test_ap_for_utc_hour_argument():
    with pytest.raises(TypeError, match="argument 'utc_hour'"):
        TarVeloData.space_weather.at(utc(57753)).ap_for_utc_hour("1")
