#pragma once
// A commanded chief-relative state: a position in the chief's RIC axes with per-axis acceptance
// half-widths, and optionally a velocity (static convention) with its own. Nothing is
// validated: `accepts` gives every value its meaning.
#include <optional>

#include "elements/cartesian_state.hpp"

namespace tarvelo::propagation {

inline constexpr double DEFAULT_WAYPOINT_POSITION_TOLERANCE = 0.05;   // km
inline constexpr double DEFAULT_WAYPOINT_VELOCITY_TOLERANCE = 5e-05;  // km/s

struct RelativeVelocityConstraint {
    elements::CartesianVector center;  // km/s, RIC, static convention
    elements::CartesianVector tolerance{DEFAULT_WAYPOINT_VELOCITY_TOLERANCE, DEFAULT_WAYPOINT_VELOCITY_TOLERANCE,
                                        DEFAULT_WAYPOINT_VELOCITY_TOLERANCE};

    friend bool operator==(const RelativeVelocityConstraint&, const RelativeVelocityConstraint&) = default;
};

struct RelativeWaypointTarget {
    std::optional<RelativeVelocityConstraint> velocity;
    elements::CartesianVector center;  // km, RIC
    elements::CartesianVector position_tolerance{DEFAULT_WAYPOINT_POSITION_TOLERANCE,
                                                 DEFAULT_WAYPOINT_POSITION_TOLERANCE,
                                                 DEFAULT_WAYPOINT_POSITION_TOLERANCE};

    // 3 scalar equations without a velocity constraint, 6 with one.
    [[nodiscard]] std::size_t constraint_count() const { return velocity ? 6 : 3; }

    // Whether the chief-relative state lies inside both acceptance ellipsoids (the frame tag is not
    // read). A measure that is NaN refuses: what cannot be evaluated fails closed.
    [[nodiscard]] bool accepts(const elements::CartesianState& state) const;

    friend bool operator==(const RelativeWaypointTarget&, const RelativeWaypointTarget&) = default;
};

// sqrt(sum(((p_k - c_k) / tol_k)^2)), each ratio in IEEE arithmetic.
[[nodiscard]] double ellipsoid_measure(const elements::CartesianVector& value, const elements::CartesianVector& center,
                                       const elements::CartesianVector& tolerance);

}  // namespace tarvelo::propagation
