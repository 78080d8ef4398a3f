/*
 * Converts an MJD day count to its calendar year with the Julian-day algorithm, which switches
 * from the Julian to the Gregorian calendar at J = 2299161, and clamps the result to the int32
 * range.
 */
#include "elements/tle/tle_calendar.hpp"

#include <cmath>
#include <limits>

namespace tarvelo::elements::tle {

std::int32_t calendar_year_of_mjd(std::int64_t days) {
    // Adding 2400000.5 turns the MJD into a JD, and the extra 0.5 plus floor moves to the civil
    // day: MJD 0 gives J = 2400001.
    const double J = std::floor(static_cast<double>(days) + 2'400'000.5 + 0.5);
    double A = J;
    if (J >= 2'299'161.0) {
        const double alpha = std::floor((J - 1'867'216.25) / 36'524.25);
        A = J + 1.0 + alpha - std::floor(alpha / 4.0);
    }
    const double B = A + 1524.0;
    const double C = std::floor((B - 122.1) / 365.25);
    const double E = std::floor((B - std::floor(365.25 * C)) / 30.6001);
    const double month = E < 14.0 ? E - 1.0 : E - 13.0;
    const double year = month > 2.0 ? C - 4716.0 : C - 4715.0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(year)) return 0;
    if (year <= lo) return std::numeric_limits<std::int32_t>::min();
    if (year >= hi) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(year);
}

}  // namespace tarvelo::elements::tle
