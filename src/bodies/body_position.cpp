/*
 * Gives geocentric Sun and Moon positions and states at an epoch. They come either from the
 * analytic series at the epoch in TT, or from the body's process-wide file ephemeris at the epoch
 * in UTC. file_ephemeris bundles the cached table with the converted epoch, and the position, gap
 * and state functions all go through it. body_position_or_reason keeps the failure text, while the
 * optional forms drop it.
 */
#include "bodies/body_position.hpp"

#include <memory>
#include <utility>

#include "bodies/celestial_body_ephemeris.hpp"
#include "bodies/moon.hpp"
#include "bodies/sun.hpp"

namespace tarvelo::bodies {
namespace {

// The body's file ephemeris with the epoch in UTC, or why they cannot be had (never for the Earth).
std::expected<std::pair<std::shared_ptr<const BodyEphemeris>, time::ModifiedJulianDate>, std::string> file_ephemeris(
    CelestialBody body, const time::ModifiedJulianDate& epoch) {
    // The epoch is converted before the table is loaded, so a conversion failure is reported
    // without touching the file.
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return std::unexpected("UTC conversion failed: " + utc.error().message());
    // get_or_load itself rejects the Earth, so body_state_at_epoch needs no check of its own.
    auto ephemeris = CelestialBodyEphemeris::get_or_load(body);
    if (!ephemeris) return std::unexpected(ephemeris.error().message());
    return std::pair{std::move(*ephemeris), *utc};
}

}  // namespace

std::expected<Eigen::Vector3d, std::string> body_position_or_reason(CelestialBody body,
                                                                    const time::ModifiedJulianDate& epoch,
                                                                    bool analytic) {
    // The Earth is refused before any conversion or loading takes place.
    if (body == CelestialBody::Earth) return std::unexpected("the Earth has no geocentric ephemeris");
    if (analytic) {
        const auto tt = epoch.to_system(time::TimeSystem::TT);
        if (!tt) return std::unexpected("TT conversion failed: " + tt.error().message());
        const double mjd = tt->as_float();
        // Any body other than the Sun is the Moon here, because the Earth was refused above.
        return body == CelestialBody::Sun ? sun_position_analytic(mjd) : moon_position_analytic(mjd);
    }
    const auto file = file_ephemeris(body, epoch);
    if (!file) return std::unexpected(file.error());
    const auto position = file->first->position_at_utc(file->second);
    if (!position)
        return std::unexpected(
            file->first->not_held(file->second).value_or("the ephemeris file does not cover " + file->second.to_iso()));
    return *position;
}

std::optional<std::string> body_table_gap(CelestialBody body, const time::ModifiedJulianDate& epoch) {
    if (body == CelestialBody::Earth) return std::nullopt;
    const auto file = file_ephemeris(body, epoch);
    // A file that cannot be loaded, or an epoch that does not convert, counts as no gap; only a
    // loaded table can report one.
    if (!file) return std::nullopt;
    return file->first->not_held(file->second);
}

std::optional<Eigen::Vector3d> body_position_at_epoch(CelestialBody body, const time::ModifiedJulianDate& epoch,
                                                      bool analytic) {
    auto position = body_position_or_reason(body, epoch, analytic);
    if (!position) return std::nullopt;
    return *position;
}

std::optional<Eigen::Vector3d> body_position_at_epoch(CelestialBody body, const time::ModifiedJulianDate& epoch,
                                                      PerformancePriority priority) {
    // Balanced and Speed both map to the analytic series.
    return body_position_at_epoch(body, epoch, priority != PerformancePriority::Precision);
}

std::optional<elements::CartesianState> body_state_at_epoch(CelestialBody body,
                                                            const time::ModifiedJulianDate& epoch) {
    const auto file = file_ephemeris(body, epoch);
    if (!file) return std::nullopt;
    return file->first->state_at_utc(file->second);
}

}  // namespace tarvelo::bodies
