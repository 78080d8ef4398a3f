#pragma once
// The single-manoeuvre search: the a-priori orbit is the orbit before one impulsive burn whose
// epoch is found by golden-section search over a window that ends at the first observation.
// Each candidate epoch is probed by a separate fit to the observations after it, pinned to the
// a-priori position at the burn by a fan of synthetic angle observations; the lowest residual
// level wins and its velocity change against the a priori is the Δv (RIC, km/s), reported only
// when the a priori's covariance shows it significant (maneuver_significance.hpp).
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// Replaces the solve when estimate_maneuver is set.
[[nodiscard]] std::expected<void, std::string> run_maneuver_search(BatchLeastSquares& bls);

// The probe fit at one burn epoch and its cost (RMS plus the radial-Δv penalty).
[[nodiscard]] std::expected<std::pair<double, BatchLeastSquares>, std::string> maneuver_probe(
    const BatchLeastSquares& bls, const time::ModifiedJulianDate& burn_epoch);

// Post-burn minus a-priori velocity at the epoch in the a priori's RIC axes.
[[nodiscard]] std::expected<std::optional<elements::CartesianVector>, std::string> maneuver_delta_v(
    const BatchLeastSquares& bls, const bodies::Satellite& post_burn, const time::ModifiedJulianDate& epoch);

}  // namespace tarvelo::estimation
