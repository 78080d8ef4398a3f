#pragma once
// The input checks shared by every collision-probability method, and the position block
// of a covariance. The covariance record itself sits above this folder, so the checks take
// its row count and type code.
#include <cstdint>
#include <expected>
#include <string>

#include <Eigen/Core>

#include "elements/cartesian_state.hpp"

namespace tarvelo::events {

// Nothing, or the text of the first failing check: frames, epochs (1 ms), covariance sizes,
// inertial covariance types (codes 0 to 5), positive finite radii (metres).
[[nodiscard]] std::expected<void, std::string> validate_pc_inputs(const elements::CartesianState& state_a,
                                                                  const elements::CartesianState& state_b,
                                                                  Eigen::Index rows_a, std::uint8_t type_a,
                                                                  Eigen::Index rows_b, std::uint8_t type_b,
                                                                  double hbr_a, double hbr_b);

// Rows and columns 0 to 2 of a covariance of at least 3 rows [km²].
[[nodiscard]] Eigen::Matrix3d position_covariance_3x3(const Eigen::MatrixXd& covariance);

// The relative state of b with respect to a at the encounter, both states with velocity.
struct RelativeEncounter {
    Eigen::Vector3d position;  // km
    Eigen::Vector3d velocity;  // km/s
};

// r = position_b - position_a, v = velocity_b - velocity_a; or "state_a must have a
// velocity" / "state_b must have a velocity".
[[nodiscard]] std::expected<RelativeEncounter, std::string> relative_encounter(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b);

}  // namespace tarvelo::events
