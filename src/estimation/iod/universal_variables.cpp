/*
 * Two-body propagation in the universal anomaly: stumpff_c2_c3 gives the Stumpff functions for any
 * sign of z, solve_universal_kepler finds chi by Newton's method with them, and lagrange_f_g turns
 * chi into f and g.
 */
#include "estimation/iod/universal_variables.hpp"

#include <algorithm>
#include <cmath>

namespace tarvelo::estimation {

std::pair<double, double> stumpff_c2_c3(double z) {
    if (z > 1e-12) {
        const double s = std::sqrt(z);
        return {(1.0 - std::cos(s)) / z, (s - std::sin(s)) / (z * s)};
    }
    if (z < -1e-12) {
        const double s = std::sqrt(-z);
        return {(std::cosh(s) - 1.0) / -z, (std::sinh(s) - s) / (-z * s)};
    }
    // Taylor series of both functions about z = 0, e.g. c2(0) = 1/2 and c3(0) = 1/6.
    return {0.5 - z / 24.0 + z * z / 720.0, 1.0 / 6.0 - z / 120.0 + z * z / 5040.0};
}

std::expected<double, std::string> solve_universal_kepler(double dt, double r0, double r0_dot_v0, double alpha,
                                                          double sqrt_mu) {
    const double sigma0 = r0_dot_v0 / sqrt_mu;
    const double target = sqrt_mu * dt;
    // Starting guess is sqrt(mu) dt alpha when alpha = 1/a is not near zero, else sqrt(mu) dt / r0
    // with r0 floored at 1 km.
    double chi = std::abs(alpha) > 1e-12 ? target * alpha : target / std::max(r0, 1.0);
    for (int pass = 0; pass < 50; ++pass) {
        const double chi2 = chi * chi;
        const double psi = alpha * chi2;
        const auto [c2, c3] = stumpff_c2_c3(psi);
        // r, the radius at chi, is the derivative of the Kepler residual f with respect to chi;
        // near zero, Newton cannot take a step.
        const double r = r0 + chi2 * (1.0 - alpha * r0) * c2 + sigma0 * chi * (1.0 - psi * c3);
        if (std::abs(r) < 1e-14) return std::unexpected("universal Kepler derivative vanished");
        const double f = r0 * chi + (1.0 - alpha * r0) * chi2 * chi * c3 + sigma0 * chi2 * c2 - target;
        const double step = f / r;
        chi -= step;
        // Both the step and the residual must be small; with dt = 0 the first pass returns chi =
        // 0.
        if (std::abs(step) < 1e-12 && std::abs(f) < 1e-9) return chi;
    }
    return std::unexpected("universal Kepler iteration failed to converge");
}

std::optional<std::pair<double, double>> lagrange_f_g(const Eigen::Vector3d& r, const Eigen::Vector3d& v, double dt,
                                                      double mu) {
    const double rn = r.norm();
    const double sqrt_mu = std::sqrt(mu);
    const double alpha = 2.0 / rn - v.squaredNorm() / mu;
    const auto chi = solve_universal_kepler(dt, rn, r.dot(v), alpha, sqrt_mu);
    if (!chi) return std::nullopt;
    const double x2 = *chi * *chi;
    const auto [c2, c3] = stumpff_c2_c3(alpha * x2);
    // f = 1 - chi^2 c2 / r and g = dt - chi^3 c3 / sqrt(mu), with alpha chi^2 as the Stumpff
    // argument.
    return std::pair{1.0 - x2 * c2 / rn, dt - x2 * *chi * c3 / sqrt_mu};
}

}  // namespace tarvelo::estimation
