#pragma once
// Places the zero of a scalar function of time inside a bracket whose ends the scan has already
// evaluated: a safeguarded secant (the first step regula falsi) with a bisection fallback. It
// has no error result: whatever goes wrong, an epoch inside [lo, hi] comes back.
//
// Notes: f returns -inf (or NaN) where it cannot be evaluated; that ends the search at the
// current bracket's midpoint. At most 10 evaluations per crossing; nothing is allocated.
#include <cmath>
#include <utility>

#include "eop/time_conversion.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

namespace detail {

// The bracket's midpoint; lo when the midpoint cannot be had.
[[nodiscard]] inline time::ModifiedJulianDate bracket_midpoint(const time::ModifiedJulianDate& lo,
                                                               const time::ModifiedJulianDate& hi) {
    auto mid = time::ModifiedJulianDate::midpoint(lo, hi);
    return mid ? *mid : lo;
}

}  // namespace detail

// Below this bracket width or step [s] the crossing is placed.
inline constexpr double CROSSING_TOLERANCE_SECONDS = 1e-6;
inline constexpr int MAXIMUM_CROSSING_EVALUATIONS = 10;

template <typename F>
[[nodiscard]] time::ModifiedJulianDate refine_epoch_crossing(time::ModifiedJulianDate lo, time::ModifiedJulianDate hi,
                                                             double f_lo, double f_hi, F&& f) {
    if (!std::isfinite(f_lo) || !std::isfinite(f_hi)) return detail::bracket_midpoint(lo, hi);
    if (f_lo == 0.0) return lo;
    if (f_hi == 0.0) return hi;
    if (std::signbit(f_lo) == std::signbit(f_hi)) return detail::bracket_midpoint(lo, hi);

    double sign_reference = f_lo;
    time::ModifiedJulianDate p = lo;
    double f_p = f_lo;
    time::ModifiedJulianDate c = hi;
    double f_c = f_hi;
    for (int evaluation = 0; evaluation < MAXIMUM_CROSSING_EVALUATIONS; ++evaluation) {
        const double span = eop::elapsed_seconds(hi, lo).value_or(std::nan(""));
        if (!(span > CROSSING_TOLERANCE_SECONDS)) return detail::bracket_midpoint(lo, hi);
        const double denominator = f_c - f_p;
        const double step = std::abs(denominator) > 2.220446049250313e-16
                                ? eop::elapsed_seconds(c, p).value_or(std::nan("")) * (-f_c) / denominator
                                : std::nan("");
        const double offset = step + eop::elapsed_seconds(c, lo).value_or(std::nan(""));
        // The offset is elapsed time, so it is added as elapsed time (a leap second may lie inside).
        std::expected<time::ModifiedJulianDate, eop::EopError> ahead = detail::bracket_midpoint(lo, hi);
        if (std::isfinite(offset) && offset > 0.0 && offset < span)
            ahead = eop::advanced(lo, time::TimeSpan::from_seconds(offset));
        const time::ModifiedJulianDate candidate = ahead ? *ahead : detail::bracket_midpoint(lo, hi);
        const double value = f(candidate);
        if (!std::isfinite(value)) return detail::bracket_midpoint(lo, hi);
        if (value == 0.0) return candidate;
        if (std::signbit(value) == std::signbit(sign_reference)) {
            lo = candidate;
            sign_reference = value;
        } else {
            hi = candidate;
        }
        const double moved = eop::elapsed_seconds(candidate, c).value_or(std::nan(""));
        p = c;
        f_p = f_c;
        c = candidate;
        f_c = value;
        if (std::abs(moved) < CROSSING_TOLERANCE_SECONDS) return candidate;
    }
    return detail::bracket_midpoint(lo, hi);
}

}  // namespace tarvelo::propagation
