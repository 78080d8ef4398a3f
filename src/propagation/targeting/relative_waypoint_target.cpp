/*
 * Measures a value's distance from a centre in tolerance units, and tests a chief-relative state
 * against a waypoint's position ellipsoid and optional velocity ellipsoid.
 */
#include "propagation/targeting/relative_waypoint_target.hpp"

#include <cmath>

namespace tarvelo::propagation {

double ellipsoid_measure(const elements::CartesianVector& value, const elements::CartesianVector& center,
                         const elements::CartesianVector& tolerance) {
    // A zero tolerance gives an infinite term, or NaN when the offset on that axis is also zero.
    const double x = (value.x - center.x) / tolerance.x, y = (value.y - center.y) / tolerance.y,
                 z = (value.z - center.z) / tolerance.z;
    return std::sqrt(x * x + y * y + z * z);
}

bool RelativeWaypointTarget::accepts(const elements::CartesianState& state) const {
    const double p = ellipsoid_measure(state.position, center, position_tolerance);
    if (!velocity) return p <= 1.0;
    // A velocity target refuses a state without a velocity.
    if (!state.velocity) return false;
    const double v = ellipsoid_measure(*state.velocity, velocity->center, velocity->tolerance);
    // A NaN measure cannot be judged, so it refuses here as in the position-only test.
    return p <= 1.0 && v <= 1.0;
}

}  // namespace tarvelo::propagation
