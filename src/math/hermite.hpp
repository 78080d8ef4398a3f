#pragma once
// Hermite interpolation over one step between two endpoints.
#include <array>
#include <utility>

#include <Eigen/Core>

namespace tarvelo::math {

// Weights of (p0, h v0, p1, h v1) in the cubic that matches position and velocity at both
// ends of a step of h, at the fraction u of the step; then the weights of its first and
// second derivatives with respect to u.
[[nodiscard]] constexpr std::array<double, 4> cubic_hermite_weights(double u) noexcept {
    const double u2 = u * u, u3 = u2 * u;
    return {2 * u3 - 3 * u2 + 1, u3 - 2 * u2 + u, 3 * u2 - 2 * u3, u3 - u2};
}
[[nodiscard]] constexpr std::array<double, 4> cubic_hermite_slopes(double u) noexcept {
    const double u2 = u * u;
    return {6 * u2 - 6 * u, 3 * u2 - 4 * u + 1, 6 * u - 6 * u2, 3 * u2 - 2 * u};
}
[[nodiscard]] constexpr std::array<double, 4> cubic_hermite_curvatures(double u) noexcept {
    return {12 * u - 6, 6 * u - 4, 6 - 12 * u, 6 * u - 2};
}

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
