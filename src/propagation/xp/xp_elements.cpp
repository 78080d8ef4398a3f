/*
 * Converts mean equinoctial elements to Keplerian ones from two input orders, solves Kepler's
 * equation, turns UTC instants into DS50 dates and their Greenwich sidereal angle, and picks the
 * resonance family and luni-solar mode from a mean motion. The functions share no state; each
 * works on its arguments alone.
 */
#include "propagation/xp/xp_elements.hpp"

#include <limits>

namespace tarvelo::propagation::xp {
namespace {

// atan2 taken as 0 when both arguments are zero or subnormal.
double atan2_or_zero(double y, double x) noexcept {
    if (zero_exponent(y) && zero_exponent(x)) return 0.0;
    return std::atan2(y, x);
}

}  // namespace

Kep eqnx2kep_dyn(std::span<const double> input, double ke) noexcept {
    if (input.size() <= 5) return {};
    const double af = input[0], ag = input[1], chi = input[2], psi = input[3], l = input[4], n = input[5];
    // a = (ke/n)^(2/3) by Kepler's third law; n = 0 gives infinity and a negative n gives NaN.
    const double a = std::pow(ke / n, 2.0 / 3.0);
    const double i = 2.0 * std::atan(std::sqrt(chi * chi + psi * psi));
    // Only exact zeros give node 0 here; eqnx2kep also treats subnormal pairs as zero.
    const double node = (chi == 0.0 && psi == 0.0) ? 0.0 : std::atan2(chi, psi);
    const double e = std::sqrt(af * af + ag * ag);
    const double varpi = (af == 0.0 && ag == 0.0) ? 0.0 : std::atan2(ag, af);
    return {a, e, i, l - varpi, node, varpi - node};
}

Kep eqnx2kep(std::span<const double> eqnx, double ke) noexcept {
    if (eqnx.size() < 6) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, nan, nan};
    }
    const double n = eqnx[0], chi = eqnx[1], psi = eqnx[2], af = eqnx[3], ag = eqnx[4], l = eqnx[5];
    const double a = std::pow(ke / n, 2.0 / 3.0);
    const double e = std::sqrt(af * af + ag * ag);
    const double i = 2.0 * std::atan(std::sqrt(chi * chi + psi * psi));
    const double node = atan2_or_zero(chi, psi);
    const double varpi = atan2_or_zero(ag, af);
    return {a, e, i, l - varpi, node, varpi - node};
}

std::pair<double, double> finde(std::span<const double> kep) noexcept {
    if (kep.size() < 4) return {0.0, 0.0};
    const double e = kep[1], m = kep[3];
    double big_e = m;
    double correction = 0.0;
    for (int pass = 0; pass < 20; ++pass) {
        const double s = std::sin(big_e), c = std::cos(big_e);
        const double f = 1.0 - e * c;
        const double d = big_e - e * s - m;
        // Halley's step 2*f*d / (2*f^2 - e*sin(E)*d), with f the derivative and d the residual; a
        // vanishing denominator falls back to the Newton step d/f.
        const double g = 2.0 * f * f - e * s * d;
        correction = std::fabs(g) > 1e-30 ? 2.0 * f * d / g : d / f;
        big_e -= correction;
        // Stops at a correction below 1e-14 or after 20 passes; the returned size shows which.
        if (std::fabs(correction) < 1e-14) break;
    }
    return {big_e, std::fabs(correction)};
}

double utc_ds50(std::int64_t mjd_days, std::int64_t nanoseconds) noexcept {
    // 8.64e13 nanoseconds make one day; e.g. MJD 33282 at noon gives 1.5.
    return static_cast<double>(mjd_days) + static_cast<double>(nanoseconds) / 8.64e13 - 33281.0;
}

std::pair<std::int32_t, double> xp_gst_ds50(double ds50) noexcept {
    const double t = ds50 - 7305.0;
    std::int32_t k = 0;
    if (!std::isnan(t)) {
        const double tt = std::trunc(t);
        // The truncated day count saturates to the int32 range, and a NaN date leaves k at 0.
        if (tt >= 2147483647.0) k = std::numeric_limits<std::int32_t>::max();
        else if (tt <= -2147483648.0) k = std::numeric_limits<std::int32_t>::min();
        else k = static_cast<std::int32_t>(tt);
    }
    const double kd = static_cast<double>(k);
    double theta = std::fma(0.017202791694070362, kd, 1.7321343856509375);
    // The whole days k carry only the small excess rate over full turns, and the fraction t - k
    // carries the full daily rate, so a large day count does not swamp the fast term.
    theta = std::fma(6.300388098873657, t - kd, theta);
    theta = std::fma(5.075514194322695e-15, t * t, theta);
    return {k, mod2pi(theta)};
}

std::uint32_t resonance_type_for(double n) noexcept {
    if (n <= 0.0035003818) return 0;
    if (n < 0.0052505727) return 1;
    if (n < 0.0070007636) return 4;
    if (n <= 0.0105011454) return 2;
    if (n <= 0.015751718) return 3;
    return 0;
}

std::uint32_t ls_mode_for(double n) noexcept {
    return TWO_PI / n >= 1100.0 ? 3 : 0;
}

}  // namespace tarvelo::propagation::xp
