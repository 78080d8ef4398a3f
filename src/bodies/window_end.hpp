#pragma once
// A window's end read in its start's time system. Walks over a window compare day and nanosecond
// fields, which order two epochs only when both are written in one time system.
#include <expected>
#include <string>

#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// `end` as the same instant in `start`'s time system; unchanged when both share one. Fails when
// the two systems cannot be related.
[[nodiscard]] inline std::expected<time::ModifiedJulianDate, time::EopError> end_in_start_system(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end) {
    return end.to_system(start.time_system);
}

// The same, refused ("start epoch must be <= end epoch") when it is an earlier instant than
// `start`, or with the conversion's failure.
[[nodiscard]] inline std::expected<time::ModifiedJulianDate, std::string> window_end(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end) {
    const auto last = end_in_start_system(start, end);
    if (!last) return std::unexpected(last.error().message());
    if (*last < start) return std::unexpected("start epoch must be <= end epoch");
    return *last;
}

}  // namespace tarvelo::bodies
