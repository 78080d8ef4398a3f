#pragma once
// The single-manoeuvre search: the a-priori orbit is the orbit before one impulsive burn whose
// epoch lies in a window that ends at the first observation. Each candidate epoch is probed by a
// separate fit to the observations after it, held to the a-priori position at the burn within the
// a priori's covariance there (maneuver_pin.hpp); the probe with the smallest weighted χ² wins and
// its velocity change against the a priori is the Δv (RIC, km/s). The window is scanned first and
// a golden-section search refines the best scanned epoch, since the cost has other minima where a
// wrong burn's track crosses the true one. A burn is reported only when the a priori's covariance
// shows it significant (maneuver_significance.hpp), its orbit meets the a-priori position at the
// burn, no other probed epoch explains the observations as well with another burn, and its epoch
// is not held at the start of a window that nothing bounds: a search that finds a burn otherwise
// ends unconverged, without one.
#include <expected>
#include <optional>
#include <string>

#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/batch_least_squares/maneuver_pin.hpp"

namespace tarvelo::estimation {

// Replaces the solve when estimate_maneuver is set.
[[nodiscard]] std::expected<void, std::string> run_maneuver_search(BatchLeastSquares& bls);

// The probe fit at one burn epoch: its cost (χ² of the observations and the pin, plus the
// radial-Δv penalty) and the Mahalanobis² of its position jump at the burn against the a priori.
struct ManeuverProbe {
    double cost = 0.0;
    double position_jump = 0.0;
    std::optional<elements::CartesianVector> delta_v;  // km/s, RIC of the a priori at the burn
    BatchLeastSquares fit;
};

[[nodiscard]] std::expected<ManeuverProbe, std::string> maneuver_probe(const BatchLeastSquares& bls,
                                                                       const StatedPrior& prior,
                                                                       const time::ModifiedJulianDate& burn_epoch);

// Post-burn minus a-priori velocity at the epoch in the a priori's RIC axes.
[[nodiscard]] std::expected<std::optional<elements::CartesianVector>, std::string> maneuver_delta_v(
    const BatchLeastSquares& bls, const bodies::Satellite& post_burn, const time::ModifiedJulianDate& epoch);

}  // namespace tarvelo::estimation
