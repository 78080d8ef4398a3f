#pragma once
// The estimator's view of its observations, built once per problem: TEME copies in time order
// and one flat measured-value vector with its weights, observation after observation, each
// observation's present channels in channel order. Entry k of measurements, weights,
// predicted and the Jacobian rows all refer to the same channel; offsets[i + 1] = offsets[i] +
// sizes[i]. The right-ascension entry, when present, is the first of its observation.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// Builds normalized_observations when absent; the first failure in time order otherwise.
[[nodiscard]] std::expected<void, std::string> ensure_normalized_observations(BatchLeastSquares& bls);
// Builds measurements, weights, sizes and offsets when any of them is absent.
[[nodiscard]] std::expected<void, std::string> ensure_measurement_cache(BatchLeastSquares& bls);

// The observations in time order, converted to TEME on the worker pool, without storing them.
[[nodiscard]] std::expected<std::vector<bodies::Observation>, std::string> teme_observations_in_time_order(
    const BatchLeastSquares& bls);

// The earliest and the latest epoch, compared as stored; none for an empty list.
[[nodiscard]] std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> observation_epoch_bounds(
    const std::vector<bodies::Observation>& observations);

// Wraps each observation's right-ascension entry of r into [-π, π).
void wrap_right_ascension_residuals(Eigen::VectorXd& r, const std::vector<std::size_t>& sizes,
                                    const std::vector<bodies::Observation>& normalized);

// The measured right ascension's nearest turn of a predicted one: measured - (w - π), with w
// the difference (measured - predicted + π) reduced into [0, 2π).
[[nodiscard]] double unwrap_toward(double predicted, double measured);

}  // namespace tarvelo::estimation
