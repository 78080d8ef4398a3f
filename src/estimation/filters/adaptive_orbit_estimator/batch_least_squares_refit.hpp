#pragma once
// The recovery re-fit of the adaptive estimator run by batch least squares.
#include <expected>
#include <string>

#include "estimation/filters/adaptive_orbit_estimator/batch_refit.hpp"

namespace tarvelo::estimation {

// An osculating batch least-squares fit with the request's outlier rejection and manoeuvre
// search (drag and SRP not estimated). Fails with the solver's text.
[[nodiscard]] std::expected<BatchRefitOutcome, std::string> batch_least_squares_refit(const BatchRefitRequest& request);

}  // namespace tarvelo::estimation
