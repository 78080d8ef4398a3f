/*
 * Wraps ln, acos and asin so that arguments outside their domain give finite results: ln of a
 * non-positive number yields the floor, and inverse-trigonometric arguments are clamped first.
 */
#include "math/safe_functions.hpp"

#include <algorithm>
#include <cmath>

namespace tarvelo::math {
namespace {
double clamp_unit(double x) { return std::fmin(std::fmax(x, -1.0), 1.0); }
}  // namespace

double safe_ln(double x) {
    if (std::isnan(x)) return x;
    return x > 0.0 ? std::log(x) : SAFE_LN_FLOOR;
}

double safe_acos(double x) { return std::acos(clamp_unit(x)); }
double safe_asin(double x) { return std::asin(clamp_unit(x)); }

}  // namespace tarvelo::math
