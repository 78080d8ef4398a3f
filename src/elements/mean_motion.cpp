/*
 * Converts between semi-major axis, mean motion and period, and between Kozai and Brouwer mean
 * motions. Public functions take rev/day and convert to rad/s at the boundary through to_rad_s and
 * to_rev_day. KozaiBrouwer holds the terms fixed by e and i, so the forward map and its numeric
 * inverse evaluate the same function.
 */
#include "elements/mean_motion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/constants.hpp"
#include "elements/keplerian_type.hpp"

namespace tarvelo::elements {
namespace {

double to_rev_day(double n_rad_s) { return n_rad_s * constants::SECONDS_PER_DAY / constants::TWO_PI; }
double to_rad_s(double n_rev_day) { return n_rev_day * constants::TWO_PI / constants::SECONDS_PER_DAY; }
constexpr double WGS72_RADIUS_CUBED = constants::WGS72_RADIUS * constants::WGS72_RADIUS * constants::WGS72_RADIUS;
constexpr double K2_FACTOR = 0.000811962;                  // 0.75 J2 (WGS-72)
constexpr double C134_81 = 1.654320987654321;

// Kozai to Brouwer mean motion, rad/s in and out, for fixed e and i.
struct KozaiBrouwer {
    double ke;
    double beta3;
    double k;

    KozaiBrouwer(double e, double i) {
        // ke = sqrt(mu / R^3), so (ke / n)^(2/3) below is the semi-major axis in WGS-72 Earth
        // radii.
        ke = std::sqrt(WGS72_EARTH_MU / WGS72_RADIUS_CUBED);
        const double beta2 = 1.0 - e * e;
        beta3 = beta2 * std::sqrt(beta2);
        const double c = std::cos(i);
        k = (3.0 * c * c - 1.0) * K2_FACTOR;
    }

    [[nodiscard]] double operator()(double n) const {
        // a1 is the axis of the given mean motion in Earth radii. d1 and d0 are the correction
        // terms at a1 and at the refined a0, and the returned mean motion is n / (1 + d0).
        const double a1 = std::pow(ke / n, 2.0 / 3.0);
        const double d1 = k / (beta3 * a1 * a1);
        const double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + C134_81 * d1)));
        const double d0 = k / (beta3 * a0 * a0);
        return n / (1.0 + d0);
    }
};

}  // namespace

std::expected<double, ElementsError> semi_major_axis_from_mean_motion(double n, double mu) {
    if (n <= 0.0) return std::unexpected(ElementsError("Mean motion must be positive"));
    // With n in rad/s: for example, n = 0.001 and mu = 398600 give cbrt(3.986e11) ≈ 7360 km.
    return std::cbrt(mu / (n * n));
}

std::expected<double, ElementsError> semi_major_axis_from_mean_motion_rev_day(double n_rev_day, double mu) {
    return semi_major_axis_from_mean_motion(to_rad_s(n_rev_day), mu);
}

std::expected<double, ElementsError> mean_motion_from_semi_major_axis(double a, double mu) {
    if (a <= 0.0) return std::unexpected(ElementsError("Semi-major axis must be positive"));
    return to_rev_day(std::sqrt(mu / (a * a * a)));
}

double mean_motion_rev_day(double a, double mu) {
    // Returns NaN rather than an error so callers such as KeplerianState can hold a plain double;
    // a negative mu also yields NaN through sqrt.
    if (a <= 0.0) return std::numeric_limits<double>::quiet_NaN();
    return to_rev_day(std::sqrt(mu / (a * a * a)));
}

double keplerian_period(double a, double mu) {
    if (a <= 0.0) return std::numeric_limits<double>::quiet_NaN();
    return constants::TWO_PI * std::sqrt(a * a * a / mu);
}

double orbital_period(double a) {
    // A NaN, zero, negative or infinite axis returns the fixed 5400 s instead of NaN.
    if (!(a > 0.0) || std::isinf(a)) return 5400.0;
    return constants::TWO_PI * std::sqrt(a * (a * a) / EGM96_EARTH_MU);
}

double kozai_to_brouwer(double e, double i, double n_kozai) {
    const KozaiBrouwer g(e, i);
    return to_rev_day(g(to_rad_s(n_kozai)));
}

double brouwer_to_kozai(double e, double i, double n_brouwer) {
    const KozaiBrouwer g(e, i);
    const double target = to_rad_s(n_brouwer);
    double x = target;
    // Newton's method on g(x) = target, starting from x = target, with a central-difference slope
    // of step h = max(1e-7 |x|, 1e-12). It always runs exactly seven passes with no convergence
    // test, and the start lies within the small d0 correction of the root.
    for (int pass = 0; pass < 7; ++pass) {
        const double h = std::max(std::fabs(x) * 1e-7, 1e-12);
        const double f = g(x) - target;
        const double d = (g(x + h) - g(x - h)) / (2.0 * h);
        x -= f / d;
    }
    return to_rev_day(x);
}

}  // namespace tarvelo::elements
