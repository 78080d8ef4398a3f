#include "bodies/celestial_body_motion.hpp"

#include "bodies/body_position.hpp"
#include "bodies/gravity/gravity_table.hpp"
#include "bodies/gravity/simple_gravity.hpp"

namespace tarvelo::bodies {

std::optional<Eigen::Vector3d> celestial_body_position(CelestialBody body, const time::ModifiedJulianDate& epoch,
                                                       PerformancePriority priority) {
    if (body == CelestialBody::Earth) return Eigen::Vector3d::Zero();
    return body_position_at_epoch(body, epoch, priority);
}

double celestial_body_mu(CelestialBody body) {
    switch (body) {
        case CelestialBody::Sun: return SUN_GM;
        case CelestialBody::Moon: return MOON_GM;
        case CelestialBody::Earth: break;
    }
    return earth_gravity_field().mu;
}

Eigen::Vector3d third_body_acceleration(CelestialBody body, const Eigen::Vector3d& r, const Eigen::Vector3d& s) {
    return acceleration_third_body(r, s, celestial_body_mu(body));
}

}  // namespace tarvelo::bodies
