/*
 * Turns bodies::Observation records into the angles-only form the IOD solvers use.
 * from_observation converts the observation to TEME, then takes the topocentric right ascension
 * and declination and the origin position. line_of_sight turns those two angles into a direction.
 * angles_only_triplet applies the conversion to exactly three observations and keeps their order.
 */
#include "estimation/iod/angles_only_observation.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tarvelo::estimation {

std::expected<AnglesOnlyObservation, std::string> AnglesOnlyObservation::from_observation(
    const bodies::Observation& observation) {
    const auto teme = observation.to_teme();
    // A failed TEME conversion returns its own message, before either angle is checked.
    if (!teme) return std::unexpected(teme.error().message());
    const auto& state = teme->topocentric_state;
    if (!state.elements.right_ascension)
        return std::unexpected("angles-only IOD requires right_ascension on every observation");
    if (!state.elements.declination) return std::unexpected("angles-only IOD requires declination on every observation");
    // The observer is the origin state's position, and the epoch is the converted state's epoch,
    // so both belong to the same TEME instant.
    const auto& p = state.origin_state.position;
    return AnglesOnlyObservation{*state.elements.right_ascension, *state.elements.declination, {p.x, p.y, p.z},
                                 state.epoch, observation.sensor.angular_noise};
}

Eigen::Vector3d AnglesOnlyObservation::line_of_sight() const {
    // The result is a unit vector, since cos²d(cos²a + sin²a) + sin²d = 1; for example, d = 0 and
    // a = π/2 give (0, 1, 0).
    const double cd = std::cos(declination);
    return {cd * std::cos(right_ascension), cd * std::sin(right_ascension), std::sin(declination)};
}

std::expected<std::array<AnglesOnlyObservation, 3>, std::string> angles_only_triplet(
    const std::vector<bodies::Observation>& observations) {
    if (observations.size() != 3)
        return std::unexpected(fmt::format("exactly 3 observations are required, got {}", observations.size()));
    std::array<AnglesOnlyObservation, 3> out;
    for (std::size_t k = 0; k < 3; ++k) {
        // The first observation that fails conversion ends the loop and returns its error; later
        // observations are not converted.
        auto angles = AnglesOnlyObservation::from_observation(observations[k]);
        if (!angles) return std::unexpected(angles.error());
        out[k] = *angles;
    }
    return out;
}

}  // namespace tarvelo::estimation
