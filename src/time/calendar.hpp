#pragma once
// Gregorian calendar fields and the day-number rules behind them.
#include <cstdint>

namespace tarvelo::time {

// Broken-down calendar fields; no field is range-checked. `second` is 60
// during a positive leap second.
struct CalendarComponents {
    std::int32_t year = 0;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t nanosecond = 0;
};

struct CalendarDate {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
};

// Proleptic Gregorian (year, month, day) of a whole MJD day count (Meeus, in
// double precision; each result saturates to 32 bits).
[[nodiscard]] CalendarDate calendar_date(std::int64_t mjd_days);

// The MJD day number of 1 January of `year`.
[[nodiscard]] std::int64_t calendar_year_start_mjd(std::int32_t year);

// The MJD day number of a Gregorian date (Fliegel and Van Flandern; no range checks).
[[nodiscard]] std::int64_t mjd_of_date(std::int32_t year, std::int32_t month, std::int32_t day);

// Days in a month of the proleptic Gregorian calendar (month in 1..=12).
[[nodiscard]] int days_in_month(std::int64_t year, int month);

}  // namespace tarvelo::time
