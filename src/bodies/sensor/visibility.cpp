/*
 * Gates one simulated observation: the two states must share an epoch, the Sun and Moon must be
 * available at it, and the access margin from observer to target must be non-negative.
 */
#include "bodies/sensor/visibility.hpp"

#include "bodies/body_position.hpp"
#include "bodies/sensor/access_margin.hpp"

namespace tarvelo::bodies {

bool observation_constraints_satisfied(const elements::CartesianState& observer, const elements::CartesianState& target,
                                       const SensorConstraints& constraints) {
    // Unequal epochs return false before any ephemeris is evaluated.
    if (observer.epoch != target.epoch) return false;
    const auto sun = sun_position_at_epoch(observer.epoch, PerformancePriority::Speed);
    const auto moon = moon_position_at_epoch(observer.epoch, PerformancePriority::Speed);
    if (!sun || !moon) return false;
    const Eigen::Vector3d o = observer.position.to_eigen(), t = target.position.to_eigen();
    // The target minus observer vector is passed as the line of sight.
    return sensor_access_margin(o, t, *sun, *moon, t - o, constraints, {}, std::nullopt) >= 0.0;
}

}  // namespace tarvelo::bodies
