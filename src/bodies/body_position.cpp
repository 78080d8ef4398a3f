#include "bodies/body_position.hpp"

#include <memory>
#include <utility>

#include "bodies/celestial_body_ephemeris.hpp"
#include "bodies/moon.hpp"
#include "bodies/sun.hpp"

namespace tarvelo::bodies {
namespace {

// The body's file ephemeris with the epoch in UTC, where both can be had (never for the Earth).
std::optional<std::pair<std::shared_ptr<const BodyEphemeris>, time::ModifiedJulianDate>> file_ephemeris(
    CelestialBody body, const time::ModifiedJulianDate& epoch) {
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    auto ephemeris = CelestialBodyEphemeris::get_or_load(body);
    if (!ephemeris) return std::nullopt;
    return std::pair{std::move(*ephemeris), *utc};
}

}  // namespace

std::optional<Eigen::Vector3d> body_position_at_epoch(CelestialBody body, const time::ModifiedJulianDate& epoch,
                                                      bool analytic) {
    if (body == CelestialBody::Earth) return std::nullopt;
    if (analytic) {
        const auto tt = epoch.to_system(time::TimeSystem::TT);
        if (!tt) return std::nullopt;
        const double mjd = tt->as_float();
        return body == CelestialBody::Sun ? sun_position_analytic(mjd) : moon_position_analytic(mjd);
    }
    const auto file = file_ephemeris(body, epoch);
    if (!file) return std::nullopt;
    return file->first->position_at_utc(file->second);
}

std::optional<Eigen::Vector3d> body_position_at_epoch(CelestialBody body, const time::ModifiedJulianDate& epoch,
                                                      PerformancePriority priority) {
    return body_position_at_epoch(body, epoch, priority != PerformancePriority::Precision);
}

std::optional<elements::CartesianState> body_state_at_epoch(CelestialBody body,
                                                            const time::ModifiedJulianDate& epoch) {
    const auto file = file_ephemeris(body, epoch);
    if (!file) return std::nullopt;
    return file->first->state_at_utc(file->second);
}

}  // namespace tarvelo::bodies
