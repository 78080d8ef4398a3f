/*
 * Converts spans to and from floating seconds and days, and formats them. from_seconds rounds to
 * whole nanoseconds, screens the range with float bounds, then settles the split into days and
 * nanoseconds in 128-bit integers; the readers take the fields as stored, without normalising.
 */
#include "time/time_span.hpp"

#include <cmath>

#include <fmt/format.h>

#include "time/int128.hpp"

namespace tarvelo::time {

using detail::i128;

TimeSpan TimeSpan::from_seconds(double seconds) {
    if (std::isnan(seconds)) return {};
    const double n = std::round(seconds * 1e9);  // std::round sends halves away from zero
    constexpr double day = static_cast<double>(NANOSECONDS_PER_DAY);
    constexpr double upper = static_cast<double>(MAX_DAYS + 1) * day;
    constexpr double lower = -static_cast<double>(MAX_DAYS) * day;
    if (n >= upper) return {MAX_DAYS, NANOSECONDS_PER_DAY - 1};
    if (n < lower) return {-MAX_DAYS, 0};
    const auto total = static_cast<i128>(n);  // exact: n is integral and within 2^93
    // Floor division keeps nanoseconds non-negative: -1.5e-9 s rounds to -2 ns, giving day -1 and
    // 86 399 999 999 998 ns.
    const i128 whole_days = detail::floor_div(total, NANOSECONDS_PER_DAY);
    // The float bounds are rounded; settle the last few values in integers.
    if (whole_days > MAX_DAYS) return {MAX_DAYS, NANOSECONDS_PER_DAY - 1};
    if (whole_days < -MAX_DAYS) return {-MAX_DAYS, 0};
    return {static_cast<std::int64_t>(whole_days),
            static_cast<std::int64_t>(detail::floor_mod(total, NANOSECONDS_PER_DAY))};
}

double TimeSpan::in_seconds() const {
    // The 128-bit product cannot overflow, so any stored day count saturates instead of wrapping.
    const std::int64_t whole = detail::saturate_i64(static_cast<i128>(days) * 86'400);
    return static_cast<double>(nanoseconds) * 1e-9 + static_cast<double>(whole);
}

double TimeSpan::in_days() const {
    return static_cast<double>(nanoseconds) / 8.64e13 + static_cast<double>(days);
}

std::string TimeSpan::debug() const {
    return fmt::format("TimeSpan {{ days: {}, nanoseconds: {} }}", days, nanoseconds);
}

}  // namespace tarvelo::time
