/*
 * Converts between whole MJD day numbers and proleptic Gregorian dates. calendar_date works
 * backward from a day number in double arithmetic; calendar_year_start_mjd and mjd_of_date work
 * forward from a date in 64-bit integer arithmetic. Both paths go through the noon-based Julian
 * day number and shift it by JDN_TO_MJD. days_in_month applies the Gregorian leap rule. The
 * functions share no state.
 */
#include "time/calendar.hpp"

#include <cmath>
#include <limits>

namespace tarvelo::time {
namespace {

// Checks NaN and the 32-bit bounds before the cast, because converting an out-of-range double to
// an integer is undefined behaviour.
std::int32_t saturate_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// JD - 2400000.5 of the noon-based day number, as the whole MJD day.
constexpr std::int64_t JDN_TO_MJD = 2'400'001;

}  // namespace

CalendarDate calendar_date(std::int64_t mjd_days) {
    // Proleptic Gregorian throughout (the Julian-calendar branch of the classic
    // form is left out), so dates read back as the calendar readers wrote them.
    const double z = std::floor(static_cast<double>(mjd_days) + 2400000.5 + 0.5);
    // Example for MJD 0: z = 2400001 gives alpha 14, a 2400013, b 2401537, c 6574, d 2401153 and e
    // 12. That yields day 17, month 11 and year 1858, so the date is 1858-11-17.
    const double alpha = std::floor((z - 1867216.25) / 36524.25);
    const double a = z + 1.0 + alpha - std::floor(alpha / 4.0);
    const double b = a + 1524.0;
    const double c = std::floor((b - 122.1) / 365.25);
    const double d = std::floor(365.25 * c);
    const double e = std::floor((b - d) / 30.6001);
    const double day = b - d - std::floor(30.6001 * e);
    // e of 4 to 13 maps to March through December, and 14 or 15 maps to January or February. Those
    // two months fall in the following year, so their year is c - 4715.
    const double month = e < 14.0 ? e - 1.0 : e - 13.0;
    const double year = month > 2.0 ? c - 4716.0 : c - 4715.0;
    return {saturate_i32(year), saturate_i32(month), saturate_i32(day)};
}

// This is the Fliegel and Van Flandern form with month 1 and day 1 folded in: a = 1, m = 10, y =
// year + 4799. The fixed terms then sum to 1'719'897. Example: year 2000 gives 51544.
std::int64_t calendar_year_start_mjd(std::int32_t year) {
    const std::int64_t h = static_cast<std::int64_t>(year) + 4799;
    return h / 400 + h / 4 + 365 * static_cast<std::int64_t>(year) - h / 100 + 1'719'897 - JDN_TO_MJD;
}

std::int64_t mjd_of_date(std::int32_t year, std::int32_t month, std::int32_t day) {
    // a is 1 for January and February and 0 otherwise. The year is counted from March, so a leap
    // day falls at its end.
    const std::int64_t a = (14 - static_cast<std::int64_t>(month)) / 12;
    const std::int64_t y = static_cast<std::int64_t>(year) + 4800 - a;
    const std::int64_t m = static_cast<std::int64_t>(month) + 12 * a - 3;
    const std::int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return jdn - JDN_TO_MJD;
}

int days_in_month(std::int64_t year, int month) {
    // month must lie in 1..12, because it indexes the table unchecked.
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

}  // namespace tarvelo::time
