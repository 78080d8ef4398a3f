#pragma once
// The Python classes of relative waypoint targets, taken by the burn-targeting classes.
#include "bindings/toolkit/type_builder.hpp"
#include "propagation/targeting/relative_waypoint_target.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<propagation::RelativeVelocityConstraint> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::RelativeWaypointTarget> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
