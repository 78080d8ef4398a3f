#include "time/sidereal_time.hpp"

#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::time {
namespace {

using constants::TWO_PI;

constexpr double SIDEREAL_MJD_J2000 = 51544.5;
constexpr double SIDEREAL_DAYS_PER_CENTURY = 36525.0;
constexpr double RADIANS_PER_SECOND = 7.27220521664304e-5;  // 2π / 86400

// The remainder of x by m with the sign of x, plus m when negative.
double positive_remainder(double x, double m) {
    const double r = std::fmod(x, m);
    return r < 0.0 ? r + m : r;
}

}  // namespace

double gmst_1982(double d) {
    // The turns of 3164400184.812866 T beyond 8640184.812866 T are whole days,
    // 86400 (d − 51544.5): they are taken out before the sum. Forming the Julian date
    // d + 2400000.5 or the 1e9-second product would cost up to 1e-9 rad of Earth rotation.
    const double days = d - SIDEREAL_MJD_J2000;
    const double t = days / SIDEREAL_DAYS_PER_CENTURY;
    const double whole = std::floor(days);
    double g = 67310.54841 + 8640184.812866 * t + 0.093104 * t * t - 6.2e-6 * t * t * t + 86400.0 * (days - whole);
    g = positive_remainder(g, 86400.0);
    return positive_remainder(g * RADIANS_PER_SECOND, TWO_PI);
}

double gmst_1982_literal(double d) {
    const double t = (d + 2'400'000.5 - 2'451'545.0) / SIDEREAL_DAYS_PER_CENTURY;
    const double g = ((t * 3'164'400'184.812866 + 67'310.54841) + t * (t * 0.093104)) + t * (t * (t * -6.2e-6));
    return positive_remainder(positive_remainder(g, 86'400.0) * RADIANS_PER_SECOND, TWO_PI);
}

}  // namespace tarvelo::time
