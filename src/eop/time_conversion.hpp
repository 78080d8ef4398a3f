#pragma once
// Conversions of epochs between time systems, which need the leap-second and
// finals tables. The ModifiedJulianDate methods of the same names call these.
#include <expected>

#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::eop {

// The same instant in `target` (see ModifiedJulianDate::to_system).
[[nodiscard]] std::expected<time::ModifiedJulianDate, EopError> to_system(const time::ModifiedJulianDate& epoch,
                                                                          time::TimeSystem target);

// lhs - rhs after converting rhs into lhs's time system.
[[nodiscard]] std::expected<time::TimeSpan, EopError> sub(const time::ModifiedJulianDate& lhs,
                                                          const time::ModifiedJulianDate& rhs);

// The time elapsed from rhs to lhs: as sub, but epochs in UTC or UT1 are first read in TAI,
// since their day and second fields skip leap seconds and follow the Earth's rotation.
// Physical durations between two epochs take this; grids written in one system take sub. Two
// epochs of one system that the tables cannot place give their field difference, as sub.
[[nodiscard]] std::expected<time::TimeSpan, EopError> elapsed(const time::ModifiedJulianDate& lhs,
                                                              const time::ModifiedJulianDate& rhs);

// a + half of (b - a) in seconds, rounded to the nanosecond; a's time system.
[[nodiscard]] std::expected<time::ModifiedJulianDate, EopError> midpoint(const time::ModifiedJulianDate& a,
                                                                         const time::ModifiedJulianDate& b);

}  // namespace tarvelo::eop
