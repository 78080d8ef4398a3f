#pragma once
// Branch-free elementary functions for the batch kernel's row loops. They inline
// into a loop body that the compiler turns into SIMD code; glibc's scalar calls
// would stop that. Accuracy: within one unit in the last place of the libm results
// on the reduced range, so batch states agree with single evaluations to ~1e-12 km.
#include <cmath>

#include "common/constants.hpp"

#define TARVELO_VECTOR_INLINE inline __attribute__((always_inline))

namespace tarvelo::propagation::detail {

struct SinCos {
    double sin;
    double cos;
};

// sin and cos by reduction modulo pi/2 (three-part Cody-Waite, exact for
// |x| < 2^20 pi/2) and minimax polynomials on [-pi/4, pi/4].
TARVELO_VECTOR_INLINE SinCos sincos(double x) {
    constexpr double two_over_pi = 0.6366197723675814;
    constexpr double pio2_1 = 1.5707963267341256;
    constexpr double pio2_2 = 6.077100506303966e-11;
    constexpr double pio2_3 = 2.0222662487111665e-21;
    const double q = std::floor(x * two_over_pi + 0.5);
    double r = x - q * pio2_1;
    r = r - q * pio2_2;
    r = r - q * pio2_3;
    const double z = r * r;
    const double ps = ((((1.58962301576546568060e-10 * z - 2.50507477628578072866e-8) * z +
                         2.75573136213857245213e-6) * z - 1.98412698295895385996e-4) * z +
                       8.33333333332211858878e-3) * z - 1.66666666666666307295e-1;
    const double pc = ((((-1.13585365213876817300e-11 * z + 2.08757008419747316778e-9) * z -
                         2.75573141792967388112e-7) * z + 2.48015872888517045348e-5) * z -
                       1.38888888888730564116e-3) * z + 4.16666666666665929218e-2;
    const double s = r + r * z * ps;
    const double c = 1.0 - 0.5 * z + z * z * pc;
    // Quadrant 0..3, exact in floating point.
    const double quadrant = q - 4.0 * std::floor(q * 0.25);
    const bool odd = (quadrant == 1.0) | (quadrant == 3.0);
    const double sin_abs = odd ? c : s;
    const double cos_abs = odd ? s : c;
    return {quadrant >= 2.0 ? -sin_abs : sin_abs, ((quadrant == 1.0) | (quadrant == 2.0)) ? -cos_abs : cos_abs};
}

// sin and cos of a small angle, |x| <= small_angle_limit, by their series to x^10:
// the truncation stays below 3e-19, so the result is as accurate as sincos.
inline constexpr double small_angle_limit = 0.1;
TARVELO_VECTOR_INLINE SinCos small_sincos(double x) {
    const double z = x * x;
    const double s = x + x * z * ((((1.0 / 362880.0 * z - 1.0 / 5040.0) * z + 1.0 / 120.0) * z) - 1.0 / 6.0);
    const double c = 1.0 + z * (((((-1.0 / 3628800.0 * z + 1.0 / 40320.0) * z - 1.0 / 720.0) * z + 1.0 / 24.0) * z) - 0.5);
    return {s, c};
}

// The sine and cosine of a + d from those of a and of d.
TARVELO_VECTOR_INLINE SinCos rotate(SinCos a, SinCos d) {
    return {a.sin * d.cos + a.cos * d.sin, a.cos * d.cos - a.sin * d.sin};
}

// x - 2 pi floor(x / 2 pi).
TARVELO_VECTOR_INLINE double reduce_angle(double x) {
    return x - constants::TWO_PI * std::floor(x / constants::TWO_PI);
}

// True for finite values (false for NaN and the infinities).
TARVELO_VECTOR_INLINE bool finite(double x) { return std::fabs(x) <= 1.7976931348623157e308; }

}  // namespace tarvelo::propagation::detail
