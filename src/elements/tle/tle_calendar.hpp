#pragma once
// The Gregorian-calendar arithmetic of two-line element set epochs.
#include <cstdint>

namespace tarvelo::elements::tle {

// The Modified Julian Date of 1 January of `year` at 0 h.
[[nodiscard]] constexpr std::int64_t mjd_of_january_first(std::int64_t year) {
    const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const std::int64_t y = year + 4799;
    return 365 * year + 1'719'897 + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) - 2'400'001;
}

// The calendar year of an MJD day count (Julian calendar before 1582-10-15).
[[nodiscard]] std::int32_t calendar_year_of_mjd(std::int64_t days);

}  // namespace tarvelo::elements::tle
