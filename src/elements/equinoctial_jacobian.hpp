#pragma once
// The partial derivatives of a two-body Cartesian state with respect to its prograde
// equinoctial elements [a, af, ag, chi, psi, L], evaluated at that state: the bridge that
// carries covariances between Cartesian and equinoctial coordinates.
#include <expected>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "elements/cartesian_state.hpp"

namespace tarvelo::elements {

struct EquinoctialJacobian {
    Eigen::Matrix<double, 6, 6> jacobian;  // row: x, y, z, vx, vy, vz; column: a, af, ag, chi, psi, L
    double semi_major_axis;                // km
};

// J = A·B, A the classical-element partials of the state at a fixed epoch, B the partials of
// the classical elements with respect to the equinoctial ones. B's af/ag columns vanish for
// circular states and its chi/psi columns for equatorial ones, so J is then singular. Fails
// without velocity, for a degenerate or non-elliptic state, and near i = pi.
[[nodiscard]] std::expected<EquinoctialJacobian, std::string> cartesian_to_equinoctial_with_jacobian(
    const elements::CartesianState& state, double mu);

// J(final state)·Φ(a, dt)·m, Φ the two-body equinoctial transition over dt seconds (only the
// mean longitude drifts, dL/da = -1.5 n dt / a with n from the given a); nothing when the
// Jacobian fails or the product is not finite. With m = J(x0)⁻¹ it is the Cartesian
// state-transition matrix of two-body motion from x0.
[[nodiscard]] std::optional<Eigen::Matrix<double, 6, 6>> two_body_equinoctial_stm_jacobian(
    const elements::CartesianState& final_state, const Eigen::Matrix<double, 6, 6>& m, double semi_major_axis,
    double dt, double mu);

}  // namespace tarvelo::elements
