#pragma once
// The starting estimate of a solve: the a-priori satellite at the solve epoch in the output
// theory, with the drag and SRP terms it will estimate made non-negative and non-zero.
#include <expected>
#include <string>

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// The satellite's force terms in the convention of `output`: b_term is B* for the WGS-72
// theories and B (m²/kg) otherwise; no A/m for the WGS-72 theories.
[[nodiscard]] elements::TLEForceTerms force_terms(const bodies::Satellite& satellite, elements::KeplerianType output);

// Reads the estimator, changes nothing.
[[nodiscard]] std::expected<bodies::Satellite, std::string> seed_estimate(const BatchLeastSquares& bls,
                                                                          const time::ModifiedJulianDate& solve_epoch);

}  // namespace tarvelo::estimation
