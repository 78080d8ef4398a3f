#pragma once
// Epoch differences of the initial-orbit-determination methods, in seconds.
#include <expected>
#include <string>

#include "eop/time_conversion.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

// later - earlier [s] as elapsed time, leap seconds counted (eop::elapsed); a conversion that
// cannot be made is returned as its text rather than guessed at.
[[nodiscard]] inline std::expected<double, std::string> seconds_between(const time::ModifiedJulianDate& later,
                                                                        const time::ModifiedJulianDate& earlier) {
    auto span = eop::elapsed(later, earlier);
    if (!span) return std::unexpected(span.error().message());
    return span->in_seconds();
}

}  // namespace tarvelo::estimation
