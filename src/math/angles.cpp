/*
 * Reduces angles into fixed ranges with fmod and shifts atan2 results into [0, 2π).
 */
#include "math/angles.hpp"

#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::math {

using constants::PI;
using constants::TWO_PI;

double get_fractional_modulo(double a, double b) { return a - b * std::trunc(a / b); }

double wrap_angle(double angle) {
    const double r = std::fmod(angle, TWO_PI);
    return r < 0.0 ? r + TWO_PI : r;
}

double wrap_degrees(double angle) {
    const double r = std::fmod(angle, 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

double wrap_delta_angle(double delta) {
    double r = std::fmod(delta + PI, TWO_PI);
    if (r < 0.0) r += TWO_PI;
    return r - PI;
}

double wrap_delta_angle_upper(double delta) {
    // A delta already in range returns unchanged. Otherwise 3π, for example, wraps to −π and is
    // then flipped to π.
    if (delta > -PI && delta <= PI) return delta;
    const double r = wrap_delta_angle(delta);
    return r == -PI ? PI : r;
}

double actan(double y, double x) {
    const double a = std::atan2(y, x);
    // atan2 returns values in [−π, π], so a negative result is shifted up by 2π. For example,
    // atan2(−1, 0) = −π/2 gives 3π/2.
    return a >= 0.0 ? a : a + TWO_PI;
}

}  // namespace tarvelo::math
