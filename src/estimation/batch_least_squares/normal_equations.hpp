#pragma once
// The weighted normal equations of one Gauss-Newton linearisation and the Marquardt-damped
// step solved from them.
#include <cstddef>
#include <expected>
#include <string>

#include <Eigen/Core>

namespace tarvelo::estimation {

struct NormalEquations {
    Eigen::MatrixXd n;  // JᵀWJ
    Eigen::VectorXd g;  // JᵀWr
    double cost = 0.0;  // rᵀWr
};

[[nodiscard]] NormalEquations weighted_normal_equations(const Eigen::MatrixXd& j, const Eigen::VectorXd& w,
                                                        const Eigen::VectorXd& r);

// Entries of w above 0, at least 1.
[[nodiscard]] std::size_t positive_weight_count(const Eigen::VectorXd& w);

// max_i |g_i| / sqrt(cost N_ii): the gradient measured against the curvature of each
// parameter, so that the test does not depend on the parameters' units. 0 for g_i = 0 with no
// usable curvature, +inf for g_i != 0; NaN terms are ignored.
[[nodiscard]] double relative_gradient(const Eigen::MatrixXd& n, const Eigen::VectorXd& g, double cost);

// (N + λ diag(max(N_ii, 1))) δ = g by Cholesky, else by LU with partial pivoting; flooring the
// diagonal at 1 keeps a parameter with almost no curvature damped.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> solve_damped_normal_equations(const Eigen::MatrixXd& n,
                                                                                        const Eigen::VectorXd& g,
                                                                                        double lambda);

// Σ w (r - Jδ)²: the cost the linear model predicts after the step.
[[nodiscard]] double linearized_cost(const Eigen::MatrixXd& j, const Eigen::VectorXd& w, const Eigen::VectorXd& r,
                                     const Eigen::VectorXd& delta);

}  // namespace tarvelo::estimation
