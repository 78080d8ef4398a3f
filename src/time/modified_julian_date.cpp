/*
 * Implements ModifiedJulianDate conversions. The builders from floats, calendar fields, GPS
 * seconds, Unix nanoseconds or a year and day of year all pass through offset_days or normalised,
 * which sum in 128-bit integers. The result keeps days within ±MAX_DAYS and nanoseconds within one
 * day. add_span, sub_span and add_nanoseconds move an epoch through shifted. The readers back to
 * floats, calendar fields and ISO text split the stored days and nanoseconds. The sidereal angle
 * and local solar time first convert with to_system, then return its failure or nothing.
 */
#include "time/modified_julian_date.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "time/int128.hpp"
#include "time/sidereal_time.hpp"

namespace tarvelo::time {

using detail::floor_div;
using detail::floor_mod;
using detail::i128;

namespace {

// These are day numbers of the epochs the builders count from. For example, the Unix count starts
// at MJD 40587.
constexpr std::int64_t UNIX_EPOCH_MJD = 40'587;
constexpr std::int64_t DS50_EPOCH_MJD = 33'281;
constexpr std::int64_t GPS_EPOCH_MJD = 44'244;
constexpr double MJD_J2000 = 51'544.5;
constexpr double JD_MJD0 = 2'400'000.5;
constexpr double DAYS_PER_CENTURY = 36'525.0;

// Normalises a day count and a nanosecond count of any size, then saturates.
ModifiedJulianDate normalised(i128 days, i128 nanoseconds, TimeSystem system) {
    // floor_div borrows or carries whole days. Example: days 10 with nanoseconds -1 gives day 9,
    // at one nanosecond before its end.
    const i128 total_days = days + floor_div(nanoseconds, NANOSECONDS_PER_DAY);
    // On overflow the result is pinned to the last nanosecond of MAX_DAYS or the first of
    // -MAX_DAYS.
    if (total_days > MAX_DAYS) return {MAX_DAYS, NANOSECONDS_PER_DAY - 1, system};
    if (total_days < -MAX_DAYS) return {-MAX_DAYS, 0, system};
    return {static_cast<std::int64_t>(total_days),
            static_cast<std::int64_t>(floor_mod(nanoseconds, NANOSECONDS_PER_DAY)), system};
}

// `base_day` + `days`, the whole days of `days` added as integers before its
// fraction is rounded to the nanosecond (halves away from zero): summing in a
// double first would hold the fraction to about 1e-11 day. NaN gives day 0;
// out-of-range values saturate.
ModifiedJulianDate offset_days(std::int64_t base_day, double days, TimeSystem system) {
    if (std::isnan(days)) return {0, 0, system};
    // Example: -0.25 gives whole -1 and fraction 0.75, so the epoch lies on day base - 1 at three
    // quarters of that day.
    const double whole = std::floor(days);
    // Values past twice the limit saturate here, before whole is converted to an integer. Values
    // nearer the limit saturate in normalised.
    if (whole > static_cast<double>(2 * MAX_DAYS)) return {MAX_DAYS, NANOSECONDS_PER_DAY - 1, system};
    if (whole < -static_cast<double>(2 * MAX_DAYS)) return {-MAX_DAYS, 0, system};
    // The fraction lies in [0, 1) and is exact, so n lies in [0, 8.64e13].
    const auto n = static_cast<std::int64_t>(std::round((days - whole) * 8.64e13));
    // A rounded n equal to a full day carries into the next day within normalised.
    return normalised(static_cast<i128>(base_day) + static_cast<i128>(whole), n, system);
}

// Moves an epoch by a signed nanosecond count with the day clamp of add_span.
ModifiedJulianDate shifted(const ModifiedJulianDate& epoch, i128 span_days, i128 span_nanoseconds) {
    // Unlike normalised, this clamps only the day and keeps the time of day from floor_mod, so an
    // overflowing span stops at the same time on the boundary day.
    const i128 n = static_cast<i128>(epoch.nanoseconds) + span_nanoseconds;
    i128 days = static_cast<i128>(epoch.days) + span_days + floor_div(n, NANOSECONDS_PER_DAY);
    if (days > MAX_DAYS) days = MAX_DAYS;
    if (days < -MAX_DAYS) days = -MAX_DAYS;
    return {static_cast<std::int64_t>(days), static_cast<std::int64_t>(floor_mod(n, NANOSECONDS_PER_DAY)),
            epoch.time_system};
}

}  // namespace

ModifiedJulianDate ModifiedJulianDate::from_parts(std::int64_t days, std::int64_t nanoseconds, TimeSystem system) {
    // Fields that are already normalised pass through untouched. Any other input is carried and
    // clamped.
    if (days >= -MAX_DAYS && days <= MAX_DAYS && nanoseconds >= 0 && nanoseconds < NANOSECONDS_PER_DAY)
        return {days, nanoseconds, system};
    return normalised(days, nanoseconds, system);
}

ModifiedJulianDate ModifiedJulianDate::from_float(double mjd, TimeSystem system) {
    return offset_days(0, mjd, system);
}

ModifiedJulianDate ModifiedJulianDate::from_calendar_components(const CalendarComponents& c, TimeSystem system) {
    // The sum is taken in i128 because the int64 fields are unchecked. A second of 60 adds up to a
    // full day. Example: 23:59:60 lands on the next day at 00:00:00.
    const i128 t = static_cast<i128>(c.hour) * 3'600'000'000'000 + static_cast<i128>(c.minute) * 60'000'000'000 +
                   static_cast<i128>(c.second) * 1'000'000'000 + c.nanosecond;
    return normalised(mjd_of_date(c.year, c.month, c.day), t, system);
}

ModifiedJulianDate ModifiedJulianDate::from_ds50(double ds50, TimeSystem system) {
    return offset_days(DS50_EPOCH_MJD, ds50, system);
}

// The epoch count starts at GPS_EPOCH_MJD, and the result is always in GPS time.
ModifiedJulianDate ModifiedJulianDate::from_gps_seconds(double gps_seconds) {
    constexpr TimeSystem gps = TimeSystem::GPS;
    if (std::isnan(gps_seconds)) return {0, 0, gps};
    // Beyond 1e16 s every representable value is a whole second and far past the day limit anyway.
    constexpr double far = 1e16;
    if (gps_seconds >= far) return {MAX_DAYS, NANOSECONDS_PER_DAY - 1, gps};
    if (gps_seconds <= -far) return {-MAX_DAYS, 0, gps};
    // Whole seconds exactly; only the fraction of a second is rounded.
    const double whole = std::floor(gps_seconds);
    const auto fraction_ns = static_cast<std::int64_t>(std::round((gps_seconds - whole) * 1e9));
    // Example: 1.5 s gives whole 1 and fraction_ns 500000000. The i128 product covers whole values
    // up to 1e16.
    return normalised(GPS_EPOCH_MJD, static_cast<i128>(whole) * 1'000'000'000 + fraction_ns, gps);
}

ModifiedJulianDate ModifiedJulianDate::from_year_doy(std::int32_t year, double day_of_year, TimeSystem system) {
    // The base is the day before 1 January, so day_of_year 1.0 is 1 January at midnight. Example:
    // 2000 with 1.5 gives MJD 51544.5.
    return offset_days(calendar_year_start_mjd(year) - 1, day_of_year, system);
}

ModifiedJulianDate ModifiedJulianDate::from_unix_nanoseconds(std::int64_t nanoseconds) {
    return normalised(UNIX_EPOCH_MJD, nanoseconds, TimeSystem::UTC);
}

double ModifiedJulianDate::as_float() const {
    // The fraction of the day is computed from the nanoseconds before the days are added.
    return static_cast<double>(nanoseconds) / 8.64e13 + static_cast<double>(days);
}

double ModifiedJulianDate::as_julian_date() const {
    return static_cast<double>(nanoseconds) / 8.64e13 + static_cast<double>(days) + JD_MJD0;
}

double ModifiedJulianDate::as_julian_centuries_past_j2000() const {
    return (static_cast<double>(nanoseconds) / 8.64e13 + static_cast<double>(days) - MJD_J2000) / DAYS_PER_CENTURY;
}

std::pair<std::int32_t, double> ModifiedJulianDate::to_yydoy() const {
    const std::int32_t year = calendar_date(days).year;
    // The extra +100 keeps negative years in 0..99. Example: year -1 gives 99.
    const std::int32_t yy = ((year % 100) + 100) % 100;
    // This inverts from_year_doy: 1 January at midnight gives 1.0.
    const double doy = static_cast<double>(nanoseconds) / 8.64e13 +
                       (static_cast<double>(days - calendar_year_start_mjd(year)) + 1.0);
    return {yy, doy};
}

std::expected<double, eop::EopError> ModifiedJulianDate::greenwich_mean_sidereal_angle() const {
    const auto ut1 = to_system(TimeSystem::UT1);
    if (!ut1) return std::unexpected(ut1.error());
    // The angle is computed from the UT1 epoch as a float MJD. A failure of to_system is returned
    // unchanged.
    return gmst_1982_literal(static_cast<double>(ut1->nanoseconds) / 8.64e13 + static_cast<double>(ut1->days));
}

CalendarComponents ModifiedJulianDate::to_calendar_components() const {
    const CalendarDate date = calendar_date(days);
    const std::int64_t n = nanoseconds;
    // The nanoseconds stay below one day, so hour falls in 0..23 and second is never 60.
    return {date.year,
            date.month,
            date.day,
            n / 3'600'000'000'000,
            (n % 3'600'000'000'000) / 60'000'000'000,
            (n % 60'000'000'000) / 1'000'000'000,
            n % 1'000'000'000};
}

std::string ModifiedJulianDate::to_iso() const {
    const CalendarComponents c = to_calendar_components();
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", c.year, c.month, c.day, c.hour,
                                   c.minute, c.second, c.nanosecond);
    // UTC gets "Z" and every other system gets " " plus its name. These are the two forms from_iso
    // accepts.
    if (time_system == TimeSystem::UTC) return text + "Z";
    return text + " " + std::string(to_string(time_system));
}

std::string ModifiedJulianDate::debug() const {
    return fmt::format("ModifiedJulianDate {{ days: {}, nanoseconds: {}, time_system: {} }}", days, nanoseconds,
                       to_string(time_system));
}

ModifiedJulianDate ModifiedJulianDate::add_span(const TimeSpan& span) const {
    return shifted(*this, span.days, span.nanoseconds);
}

ModifiedJulianDate ModifiedJulianDate::sub_span(const TimeSpan& span) const {
    // Both parts are negated in i128, so negating the 64-bit minimum cannot overflow.
    return shifted(*this, -static_cast<i128>(span.days), -static_cast<i128>(span.nanoseconds));
}

ModifiedJulianDate ModifiedJulianDate::add_nanoseconds(std::int64_t n) const { return shifted(*this, 0, n); }

std::optional<std::pair<double, double>> ModifiedJulianDate::doy_and_local_solar_time(double longitude_deg) const {
    const auto utc = to_system(TimeSystem::UTC);
    if (!utc) return std::nullopt;
    // The day of year is counted the same way as in to_yydoy, but on the UTC day.
    const std::int32_t year = calendar_date(utc->days).year;
    const double doy = static_cast<double>(utc->nanoseconds) / 8.64e13 +
                       static_cast<double>(utc->days - calendar_year_start_mjd(year) + 1);
    // The local solar time is longitude / 15 hours plus the UTC hour of the day, wrapped into [0,
    // 24). Example: -90° at 03:00 UTC gives -3, which becomes 21.
    double lst = std::fmod(longitude_deg / 15.0 + static_cast<double>(utc->nanoseconds) * 24.0 / 8.64e13, 24.0);
    if (lst < 0.0) lst += 24.0;
    return std::pair{doy, lst};
}

}  // namespace tarvelo::time
