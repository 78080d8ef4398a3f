#pragma once
// The input of every angles-only initial-orbit-determination method: one optical sighting.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "bodies/sensor/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

struct AnglesOnlyObservation {
    double right_ascension = 0.0;                 // rad, topocentric, TEME
    double declination = 0.0;                     // rad, topocentric, TEME
    std::array<double, 3> observer_position{};  // km, TEME, at the epoch
    time::ModifiedJulianDate epoch;
    std::optional<double> angular_noise{};        // rad, 1 sigma, of the sensor when it declares one

    // The observation's angles re-expressed in TEME, with the observer position of its origin
    // state; refuses an observation without right ascension or declination (in that order).
    [[nodiscard]] static std::expected<AnglesOnlyObservation, std::string> from_observation(
        const bodies::Observation& observation);

    // (cos d cos a, cos d sin a, sin d)
    [[nodiscard]] Eigen::Vector3d line_of_sight() const;
    [[nodiscard]] Eigen::Vector3d observer() const {
        return {observer_position[0], observer_position[1], observer_position[2]};
    }
};

// The angles-only records of exactly three observations, in the order given.
[[nodiscard]] std::expected<std::array<AnglesOnlyObservation, 3>, std::string> angles_only_triplet(
    const std::vector<bodies::Observation>& observations);

}  // namespace tarvelo::estimation
