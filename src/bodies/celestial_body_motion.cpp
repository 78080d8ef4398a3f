#include "bodies/celestial_body_motion.hpp"

#include "bodies/body_position.hpp"
#include "bodies/gravity/gravity_table.hpp"
#include "bodies/gravity/simple_gravity.hpp"
#include "frames/epoch_values.hpp"
#include "frames/j2000.hpp"
#include "frames/precession_nutation.hpp"

namespace tarvelo::bodies {

std::optional<Eigen::Vector3d> celestial_body_position(CelestialBody body, const time::ModifiedJulianDate& epoch,
                                                       PerformancePriority priority) {
    if (body == CelestialBody::Earth) return Eigen::Vector3d::Zero();
    const bool analytic = priority != PerformancePriority::Precision;
    const auto position = body_position_at_epoch(body, epoch, analytic);
    if (!position) return std::nullopt;
    // The model answered, so the epoch converts to TT.
    const double mjd_tt = frames::float_mjd(*epoch.to_system(time::TimeSystem::TT));
    // The series are referred to the mean equator and equinox of date: undo the precession.
    if (analytic) return frames::precession_matrix_1976(mjd_tt).transpose() * *position;
    // The file ephemerides are TEME knots made by the J2000-to-TEME transform: undo it. Without
    // the Earth-orientation table the chain goes on without its pole corrections (milliarcseconds).
    if (const auto j2000 = frames::j2000::from_teme(epoch, *position, std::nullopt)) return j2000->position;
    return frames::j2000_to_teme_matrix(mjd_tt, {}).transpose() * *position;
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
