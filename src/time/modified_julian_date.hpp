#pragma once
// The epoch: whole days since MJD 0 (1858-11-17T00:00:00), nanoseconds of the
// day and the time scale it is expressed in.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "time/calendar.hpp"
#include "time/eop_error.hpp"
#include "time/time_span.hpp"
#include "time/time_system.hpp"

namespace tarvelo::time {

// Every constructor and operation keeps `nanoseconds` in [0, NANOSECONDS_PER_DAY)
// and `days` within +-MAX_DAYS, saturating at (MAX_DAYS, last nanosecond) and
// (-MAX_DAYS, 0). Order and equality compare (days, nanoseconds, time-system
// code) with no conversion between time systems.
struct ModifiedJulianDate {
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;
    TimeSystem time_system = TimeSystem::UTC;

    // Unchanged when in range; otherwise nanoseconds carried into days by floor
    // division, then saturated.
    [[nodiscard]] static ModifiedJulianDate from_parts(std::int64_t days, std::int64_t nanoseconds,
                                                       TimeSystem system);
    // From a fractional MJD: the day fraction rounded to the nearest nanosecond
    // (halves away from zero); NaN gives day 0; infinities saturate.
    [[nodiscard]] static ModifiedJulianDate from_float(double mjd, TimeSystem system);
    // Time-of-day overflow (second 60 included) is carried into the day count.
    [[nodiscard]] static ModifiedJulianDate from_calendar_components(const CalendarComponents& components,
                                                                     TimeSystem system);
    // From days since 1950-01-00.0 (MJD 33281).
    [[nodiscard]] static ModifiedJulianDate from_ds50(double ds50, TimeSystem system);
    // From seconds since the GPS epoch 1980-01-06 (MJD 44244), read in GPS time; tagged GPS.
    [[nodiscard]] static ModifiedJulianDate from_gps_seconds(double gps_seconds);
    // From a year and a 1-based fractional day of that year.
    [[nodiscard]] static ModifiedJulianDate from_year_doy(std::int32_t year, double day_of_year, TimeSystem system);
    // A UTC epoch from nanoseconds since 1970-01-01T00:00:00 UTC.
    [[nodiscard]] static ModifiedJulianDate from_unix_nanoseconds(std::int64_t nanoseconds);
    // "YYYY-MM-DDTHH:MM:SS[.f]" (1 to 9 fraction digits) followed by "Z", a blank
    // and a time-system name, or nothing (UTC); surrounding blanks are ignored.
    [[nodiscard]] static std::expected<ModifiedJulianDate, eop::EopError> from_iso(std::string_view text);
    // The lenient reader of exchange-format epochs: a blank may stand for "T",
    // the year may be signed and the fraction may have any number of digits
    // (rounded to the nanosecond).
    [[nodiscard]] static std::expected<ModifiedJulianDate, eop::EopError> parse_iso_8601(std::string_view text,
                                                                                          TimeSystem system);

    // days + nanoseconds / 8.64e13, in the epoch's own time system.
    [[nodiscard]] double as_float() const;
    // nanoseconds / 8.64e13 + days + 2 400 000.5, in the epoch's own time system.
    [[nodiscard]] double as_julian_date() const;
    // (nanoseconds / 8.64e13 + days - 51 544.5) / 36 525.
    [[nodiscard]] double as_julian_centuries_past_j2000() const;
    // (two-digit year, fractional 1-based day of year) in the epoch's own time system.
    [[nodiscard]] std::pair<std::int32_t, double> to_yydoy() const;
    // Calendar fields in the epoch's own time system (second is never 60).
    [[nodiscard]] CalendarComponents to_calendar_components() const;
    // "2024-01-01T12:00:00.000000000Z" for UTC, "... TAI" etc. otherwise; no conversion.
    [[nodiscard]] std::string to_iso() const;
    // "ModifiedJulianDate { days: 60000, nanoseconds: 0, time_system: UTC }"
    [[nodiscard]] std::string debug() const;

    // Exact integer arithmetic; days clamped to +-MAX_DAYS with the nanoseconds
    // of the day kept; the time system kept. Spans need not be normalised.
    [[nodiscard]] ModifiedJulianDate add_span(const TimeSpan& span) const;
    [[nodiscard]] ModifiedJulianDate sub_span(const TimeSpan& span) const;
    [[nodiscard]] ModifiedJulianDate add_nanoseconds(std::int64_t nanoseconds) const;

    // The same instant in `target`. UTC and TAI are linked by the leap-second
    // table, UT1 and UTC by the finals 2000A table; TT = TAI + 32.184 s,
    // GPS = TAI - 19 s, TDB = TT + the geocentric TDB - TT series. Fails when a
    // table the route needs cannot be loaded or does not cover the epoch.
    // This and the two below are defined beside the tables (eop/time_conversion).
    [[nodiscard]] std::expected<ModifiedJulianDate, eop::EopError> to_system(TimeSystem target) const;

    // *this - rhs after converting rhs into this epoch's time system; the
    // conversion's failure is returned. One time system needs no table.
    [[nodiscard]] std::expected<TimeSpan, eop::EopError> sub(const ModifiedJulianDate& rhs) const;

    // a + half of (b - a) in seconds, rounded to the nanosecond; a's time system.
    [[nodiscard]] static std::expected<ModifiedJulianDate, eop::EopError> midpoint(const ModifiedJulianDate& a,
                                                                                   const ModifiedJulianDate& b);

    // Greenwich mean sidereal angle (IAU 1982) of the UT1 instant [rad, 0..2pi), by
    // gmst_1982_literal (time/sidereal_time.hpp).
    [[nodiscard]] std::expected<double, eop::EopError> greenwich_mean_sidereal_angle() const;

    // (fractional day of year, local solar time in hours [0, 24)) of the UTC
    // epoch at a longitude in degrees; nothing when the UTC conversion fails.
    [[nodiscard]] std::optional<std::pair<double, double>> doy_and_local_solar_time(double longitude_deg) const;

    auto operator<=>(const ModifiedJulianDate&) const = default;
};

}  // namespace tarvelo::time
