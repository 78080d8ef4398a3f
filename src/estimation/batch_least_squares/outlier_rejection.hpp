#pragma once
// Iterative outlier rejection after the main fit: every observation is scored against robust
// per-channel statistics (median and scaled MAD) of the post-fit residuals, outliers get weight
// 0 and the fit is solved again until the flag set stops changing. Hysteresis: an observation
// is rejected above z = 10 and stays rejected down to z = 3. A cycle that revisits an earlier
// flag set, or runs 20 passes, restores the best fit seen and ends as Stalled.
#include <expected>
#include <string>

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// One scoring pass: new `rejected` flags and `weights` zeroed on them.
[[nodiscard]] std::expected<void, std::string> flag_outliers(BatchLeastSquares& bls);

[[nodiscard]] std::expected<void, std::string> run_outlier_rejection(BatchLeastSquares& bls);

}  // namespace tarvelo::estimation
