#pragma once
// The Levenberg-Marquardt iteration loop that the solve and every outlier re-solve run: at most
// max_iterations step phases from the current estimate, each linearising, testing convergence
// and trying up to seven damped steps.
#include <expected>
#include <string_view>

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// `label` starts every trial log line ("bls" or "bls reject-resolve"). Leaves converged and
// termination_reason set when the loop decided them; the caller sets IterationLimit otherwise.
[[nodiscard]] std::expected<void, std::string> run_iteration_loop(BatchLeastSquares& bls, std::string_view label);

// Whether the satellite's TEME state at the epoch exists and is finite.
[[nodiscard]] bool state_is_finite_at(bodies::Satellite& satellite, const time::ModifiedJulianDate& epoch);

}  // namespace tarvelo::estimation
