/*
 * Gathers the Earth-orientation values a frame transform needs at one epoch. utc_date_of fixes the
 * UTC date that every finals lookup reads at, keeping it inside its UTC day and setting aside any
 * time into a leap second. The finals1980 readers and celestial_terrestrial_inputs then read a
 * table row there and add that leap time back onto UT1 only. The eop-level readers pass EopError
 * through, the _at and celestial ones wrap failures in FrameError with their own texts, and
 * teme_celestial_values joins both tables.
 */
#include "frames/epoch_values.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::frames {
namespace {

// Equals 86 400 s × 10⁹. It converts the nanosecond counts of epochs, and of the rows' UT1−UTC,
// into days.
constexpr double NANOSECONDS_PER_DAY = 8.64e13;

// Prediction rows leave the celestial-pole columns blank: no correction is then the model.
double correction(double value) { return std::isnan(value) ? 0.0 : value; }

Finals1980EpochValues from_row(double mjd_utc, const eop::FinalsValues& row) {
    // ut1_utc is added as nanoseconds: 1e8 ns (0.1 s) adds about 1.157e-6 days.
    return {mjd_utc, mjd_utc + row.ut1_utc / NANOSECONDS_PER_DAY, row.polar_x, row.polar_y,
            {correction(row.nutation_1), correction(row.nutation_2)}};
}

FrameError lookup_failed(const char* table, double mjd_utc, const eop::EopError& e) {
    return FrameError::earth_orientation(
        fmt::format("IERS Finals {} EOP lookup failed at MJD UTC {}: {}", table, text::plain(mjd_utc), e.message()));
}

}  // namespace

double float_mjd(const time::ModifiedJulianDate& epoch) {
    // Example: days 60000 and 4.32e13 ns give 60000.5.
    return static_cast<double>(epoch.days) + static_cast<double>(epoch.nanoseconds) / NANOSECONDS_PER_DAY;
}

std::expected<Finals1980EpochValues, eop::EopError> finals1980_epoch_values(double mjd_utc) {
    const auto table = eop::Finals1980::get_or_load();
    if (!table) return std::unexpected(table.error());
    const auto row = (*table)->at_mjd(false, mjd_utc);
    if (!row) return std::unexpected(row.error());
    return from_row(mjd_utc, *row);
}

std::expected<Finals1980EpochValues, eop::EopError> finals1980_epoch_values(double mjd_utc, eop::FinalsCache& cache) {
    const auto row = eop::Finals1980::at_mjd_cached(cache, mjd_utc);
    if (!row) return std::unexpected(row.error());
    return from_row(mjd_utc, *row);
}

std::expected<UtcDate, eop::EopError> utc_date_of(const time::ModifiedJulianDate& epoch) {
    const auto reading = eop::utc_reading(epoch);
    if (!reading) return std::unexpected(reading.error());
    // Near 60000 a double steps by about 7e-12 days (0.6 µs), so a reading 1 ns before midnight
    // would round to the next day. The clamp returns the largest double below it instead.
    const double next_day = static_cast<double>(reading->utc.days + 1);
    const double mjd = float_mjd(reading->utc);
    return UtcDate{mjd < next_day ? mjd : std::nextafter(next_day, 0.0),
                   static_cast<double>(reading->into_leap_second) / NANOSECONDS_PER_DAY};
}

std::expected<Finals1980EpochValues, eop::EopError> finals1980_values_of(const time::ModifiedJulianDate& epoch) {
    const auto utc = utc_date_of(epoch);
    if (!utc) return std::unexpected(utc.error());
    auto values = finals1980_epoch_values(utc->mjd);
    // Only UT1 runs on through the leap second; the table itself was read at the clamped UTC date.
    if (values) values->mjd_ut1 += utc->into_leap_second;
    return values;
}

std::expected<double, FrameError> utc_date(const time::ModifiedJulianDate& epoch) {
    // Converts with to_system rather than utc_reading, so there is no clamp to the UTC day and no
    // leap-second split.
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return std::unexpected(FrameError::earth_orientation("UTC conversion failed: " + utc.error().message()));
    return float_mjd(*utc);
}

std::expected<Finals1980EpochValues, FrameError> finals1980_values_at(const time::ModifiedJulianDate& epoch) {
    const auto utc = utc_date_of(epoch);
    if (!utc)
        return std::unexpected(FrameError::earth_orientation("UTC conversion failed: " + utc.error().message()));
    auto values = finals1980_epoch_values(utc->mjd);
    if (!values) return std::unexpected(lookup_failed("1980", utc->mjd, values.error()));
    values->mjd_ut1 += utc->into_leap_second;
    return *values;
}

std::expected<CelestialTerrestrialInputs, FrameError> celestial_terrestrial_inputs(
    const time::ModifiedJulianDate& epoch) {
    const auto utc = utc_date_of(epoch);
    if (!utc)
        return std::unexpected(FrameError::earth_orientation("UTC conversion failed: " + utc.error().message()));
    const auto table = eop::Finals2000::get_or_load();
    // The order of checks decides which message a caller sees: UTC conversion, table load, row,
    // then TT.
    if (!table) return std::unexpected(lookup_failed("2000A", utc->mjd, table.error()));
    const auto row = (*table)->at_mjd(false, utc->mjd);
    if (!row) return std::unexpected(lookup_failed("2000A", utc->mjd, row.error()));
    const auto tt = epoch.to_system(time::TimeSystem::TT);
    if (!tt) return std::unexpected(FrameError::earth_orientation("TT conversion failed: " + tt.error().message()));
    return CelestialTerrestrialInputs{float_mjd(*tt),
                                      utc->mjd + row->ut1_utc / NANOSECONDS_PER_DAY + utc->into_leap_second,
                                      row->polar_x,
                                      row->polar_y,
                                      correction(row->nutation_1),
                                      correction(row->nutation_2)};
}

std::expected<TemeCelestialValues, FrameError> teme_celestial_values(const time::ModifiedJulianDate& epoch) {
    const auto teme = finals1980_values_of(epoch);
    if (!teme) return std::unexpected(FrameError::earth_orientation(teme.error().message()));
    auto celestial = celestial_terrestrial_inputs(epoch);
    if (!celestial) return std::unexpected(celestial.error());
    // UT1 and polar motion are replaced by finals.1980's, while TT, dX and dY stay from
    // finals.2000. finals.1980 is read first, so its failure is the one reported when both tables
    // would fail.
    celestial->mjd_ut1 = teme->mjd_ut1;
    celestial->xp = teme->xp;
    celestial->yp = teme->yp;
    return TemeCelestialValues{*teme, *celestial};
}

}  // namespace tarvelo::frames
