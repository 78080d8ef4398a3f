#pragma once
// The m x p measurement Jacobian at the current estimate. Analytic: one propagation per
// observation, the observation model's Cartesian partials chained into equinoctial elements
// and carried to the solve epoch by the two-body transition; only the drag and SRP columns are
// differenced. Finite differences: one perturbed prediction per parameter, all in parallel.
#include <expected>
#include <string>

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// Fills `predicted` and `jacobian`.
[[nodiscard]] std::expected<void, std::string> build_analytic_jacobian(BatchLeastSquares& bls);
// Fills `jacobian`; `predicted` must hold the prediction of the current estimate.
[[nodiscard]] std::expected<void, std::string> build_finite_difference_jacobian(BatchLeastSquares& bls);

}  // namespace tarvelo::estimation
