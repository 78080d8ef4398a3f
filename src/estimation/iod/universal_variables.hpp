#pragma once
// Two-body building blocks in the universal variable, shared by the initial-orbit-determination
// methods: the Stumpff functions and the universal Kepler solve.
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <Eigen/Core>

namespace tarvelo::estimation {

// (c2(z), c3(z)); the series within |z| <= 1e-12, where the closed forms lose every digit.
[[nodiscard]] std::pair<double, double> stumpff_c2_c3(double z);

// The universal anomaly chi [km^1/2] that carries a state over `dt` [s, any sign], from the
// initial radius r0 [km], r0.v0 [km^2/s], alpha = 2/r0 - v0^2/mu [1/km] and sqrt(mu).
// Newton's method, at most 50 passes.
// References: Vallado, Fundamentals of Astrodynamics and Applications, 4th ed., Algorithm 8.
[[nodiscard]] std::expected<double, std::string> solve_universal_kepler(double dt, double r0, double r0_dot_v0,
                                                                        double alpha, double sqrt_mu);

// The Lagrange coefficients (f, g) that carry the state (r, v) over `dt` [s] by two-body motion:
// the position then is f r + g v. Nothing when the Kepler solve fails.
[[nodiscard]] std::optional<std::pair<double, double>> lagrange_f_g(const Eigen::Vector3d& r,
                                                                    const Eigen::Vector3d& v, double dt, double mu);

}  // namespace tarvelo::estimation
