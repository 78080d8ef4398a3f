#pragma once
// Hermite interpolation over one step between two endpoints.
#include <utility>

#include <Eigen/Core>

namespace tarvelo::math {

// Position, velocity (per second) and acceleration at one end of a step.
struct HermiteEndpoint {
    Eigen::Vector3d position;
    Eigen::Vector3d velocity;
    Eigen::Vector3d acceleration;
};

// (position, velocity) at the fraction tau of a step of h seconds, from the cubic that
// matches position and velocity at both ends. h = 0 gives non-finite velocities.
[[nodiscard]] std::pair<Eigen::Vector3d, Eigen::Vector3d> cubic_hermite(
    const Eigen::Vector3d& p0, const Eigen::Vector3d& v0, const Eigen::Vector3d& p1,
    const Eigen::Vector3d& v1, double h, double tau);

// (position, velocity) at the fraction tau of a step of h seconds, from the quintic that
// matches position, velocity and acceleration at both ends.
[[nodiscard]] std::pair<Eigen::Vector3d, Eigen::Vector3d> quintic_hermite(
    const HermiteEndpoint& start, const HermiteEndpoint& end, double h, double tau);

}  // namespace tarvelo::math
