#include "bodies/body_position.hpp"

#include "bodies/celestial_body_ephemeris.hpp"
#include "bodies/moon.hpp"
#include "bodies/sun.hpp"

namespace tarvelo::bodies {

std::optional<Eigen::Vector3d> body_position_at_epoch(CelestialBody body, const time::ModifiedJulianDate& epoch,
                                                      bool analytic) {
    if (body == CelestialBody::Earth) return std::nullopt;
    if (analytic) {
        const auto tt = epoch.to_system(time::TimeSystem::TT);
        if (!tt) return std::nullopt;
        const double mjd = tt->as_float();
        return body == CelestialBody::Sun ? sun_position_analytic(mjd) : moon_position_analytic(mjd);
    }
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    const auto ephemeris = CelestialBodyEphemeris::get_or_load(body);
    if (!ephemeris) return std::nullopt;
    return (*ephemeris)->position_at_utc(*utc);
}

std::optional<Eigen::Vector3d> body_position_at_epoch(CelestialBody body, const time::ModifiedJulianDate& epoch,
                                                      PerformancePriority priority) {
    return body_position_at_epoch(body, epoch, priority != PerformancePriority::Precision);
}

}  // namespace tarvelo::bodies
