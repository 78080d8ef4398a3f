#pragma once
// The two repairs every covariance goes through before it is factored: floating-point error
// leaves products and sums slightly asymmetric or slightly indefinite.
#include <optional>

#include <Eigen/Core>

namespace tarvelo::estimation {

// (P + Pᵀ)/2 of a square P.
[[nodiscard]] Eigen::MatrixXd symmetrize_matrix(const Eigen::MatrixXd& p);

// The lower Cholesky factor of (P + Pᵀ)/2; when that factorisation meets a non-positive pivot,
// the factor of V·diag(max(λᵢ, floor))·Vᵀ with floor = max(1e-10·max(0, λmax), DBL_MIN).
// Nothing when P holds a non-finite entry or the floored rebuild still fails to factor.
[[nodiscard]] std::optional<Eigen::MatrixXd> cholesky_with_eigen_floor(const Eigen::MatrixXd& p);

}  // namespace tarvelo::estimation
