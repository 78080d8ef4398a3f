#pragma once
// One-way light time from a target to an observer, with the target velocity held constant over
// the light time, and the derivatives of the retarded geometry that measurement partials need.
// c = 299792.458 km/s.
#include <expected>
#include <optional>

#include <Eigen/Core>

#include "bodies/sensor/observation_error.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/topocentric_state.hpp"

namespace tarvelo::bodies {

// All vectors in the frame of the inputs.
struct LightTimeGeometry {
    Eigen::Vector3d retarded_position;  // Pr: target at emission minus observer at reception [km]
    Eigen::Vector3d retarded_velocity;  // Wr = dPr/dt [km/s]
    double tau = 0.0;                   // one-way light time [s]
    double tau_rate = 0.0;              // dtau/dt
    Eigen::Matrix3d position_partial;   // M = dPr/d(target position)
    Eigen::Vector3d g1;                 // dtau_rate/d(target position) [1/km]
    Eigen::Vector3d g2;                 // dtau_rate/d(target velocity) [s/km]
    Eigen::Vector3d target_velocity;    // V, the inertial velocity used [km/s]

    // Pr = P, Wr = W, tau = 0 and identity partials: the reception-epoch geometry.
    [[nodiscard]] static LightTimeGeometry instantaneous(const Eigen::Vector3d& p, const Eigen::Vector3d& w,
                                                         const Eigen::Vector3d& v);
};

// Solves |P - V tau| = c tau for the positive root. p: target minus observer position at the
// reception epoch; w: target minus observer velocity; v: the target's inertial velocity.
// Nothing when |V| >= c (no retarded solution); the error "retarded satellite state is not
// finite" for a non-finite input or root.
[[nodiscard]] std::expected<std::optional<LightTimeGeometry>, ObservationError> light_time_retarded_state(
    const Eigen::Vector3d& p, const Eigen::Vector3d& w, const Eigen::Vector3d& v);

// The retarded geometry when enabled and solvable, else the instantaneous one; no finiteness
// check is made when disabled.
[[nodiscard]] std::expected<LightTimeGeometry, ObservationError> light_time_geometry(bool enabled,
                                                                                     const Eigen::Vector3d& p,
                                                                                     const Eigen::Vector3d& w,
                                                                                     const Eigen::Vector3d& v);

// The angles and angle rates of `elements` recomputed from the retarded geometry of `target`
// seen from `observer` (same frame and epoch); range and range rate stay geometric. Unchanged
// when either state lacks a velocity; fails when the target is at or above light speed.
[[nodiscard]] std::expected<elements::TopocentricElements, ObservationError> light_time_corrected_state(
    const elements::TopocentricElements& elements, const elements::CartesianState& observer,
    const elements::CartesianState& target);

}  // namespace tarvelo::bodies
