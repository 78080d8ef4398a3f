/*
 * Computes the standard normal distribution from a series for erf. It computes the bivariate
 * distribution as Phi(a) Phi(b) plus Sheppard's integral over theta from 0 to asin(rho), taken by
 * Simpson's rule, and clamps the result into [0, 1].
 */
#include "propagation/rpo/success/normal_distribution.hpp"

#include <algorithm>
#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::propagation {

double standard_normal_cdf(double z) {
    // x is z divided by sqrt 2, so that Phi(z) = (1 + erf(x)) / 2.
    const double x = z * 0.7071067811865476;
    if (x == 0.0) return 0.5;
    const double sign = x < 0.0 ? -1.0 : 1.0;
    double erf = sign;
    const double ax = std::abs(x);
    // For |x| of 6 or more, erf stays at exactly +1 or -1, so Phi is 1 or 0.
    if (!(ax >= 6.0)) {
        // erf(x) = 2/sqrt(pi) exp(-x^2) sum_k 2^k x^(2k+1) / (1 3 5 ... (2k+1)).
        const double x2 = 2.0 * x * x;
        double term = ax;
        double sum = ax;
        for (int k = 1; k <= 500; ++k) {
            term *= x2 / (2.0 * k + 1.0);
            sum += term;
            // The loop stops once a term falls below 1e-18 of the sum. The cap of 500 bounds the
            // loop when it converges slowly.
            if (term <= sum * 1e-18) break;
        }
        // The min with 1 keeps rounding from pushing erf, and hence Phi, above one.
        erf = sign * std::min(std::exp(-x * x) * 1.1283791670955126 * sum, 1.0);
    }
    return (1.0 + erf) / 2.0;
}

double bivariate_normal_cdf(double a, double b, double rho) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (std::isnan(rho) || std::isnan(a) || std::isnan(b) || a == -inf || b == -inf) return 0.0;
    if (a == inf) return standard_normal_cdf(b);
    if (b == inf) return standard_normal_cdf(a);
    // Near +1 correlation Y follows X, so P = Phi(min(a, b)). Near -1, Y follows -X, giving
    // max(Phi(a) + Phi(b) - 1, 0).
    if (rho >= 0.9999) return standard_normal_cdf(std::min(a, b));
    if (rho <= -0.9999) return std::max(standard_normal_cdf(a) + standard_normal_cdf(b) - 1.0, 0.0);
    constexpr int intervals = 128;
    // h carries the sign of rho, so a negative correlation integrates backwards and its integral
    // subtracts from Phi(a) Phi(b).
    const double h = std::asin(rho) / intervals;
    auto f = [&](double theta) {
        const double c = std::cos(theta);
        return std::exp(-(a * a - 2.0 * a * b * std::sin(theta) + b * b) / (2.0 * c * c));
    };
    double sum = f(0.0) + f(intervals * h);
    // Simpson weights 1, 4, 2, ..., 4, 1 over 129 nodes. This needs the interval count to be even,
    // which 128 is.
    for (int k = 1; k < intervals; ++k) sum += (k % 2 == 1 ? 4.0 : 2.0) * f(k * h);
    const double integral = h / 3.0 * sum;
    const double p = standard_normal_cdf(a) * standard_normal_cdf(b) + integral / constants::TWO_PI;
    // The clamp absorbs quadrature error when p sits near 0 or 1.
    return std::clamp(p, 0.0, 1.0);
}

}  // namespace tarvelo::propagation
