#pragma once
// Whether a sensor can see a target at one instant, the gate every simulated observation passes.
#include "bodies/sensor/sensor.hpp"
#include "elements/cartesian_state.hpp"

namespace tarvelo::bodies {

// Both states in one inertial frame at the very same epoch (days, nanoseconds and time system):
// the access margin along the line of sight, with the Sun and Moon from the analytic series, is
// >= 0. Different epochs, a missing Sun or Moon, or degenerate geometry read as not visible.
[[nodiscard]] bool observation_constraints_satisfied(const elements::CartesianState& observer,
                                                     const elements::CartesianState& target,
                                                     const SensorConstraints& constraints);

}  // namespace tarvelo::bodies
