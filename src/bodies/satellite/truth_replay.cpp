/*
 * Converts between satellites and truth records. from_satellite packs a satellite's cached
 * ephemeris, id, optional provenance and physical properties into a TruthObject, and to_satellite
 * rebuilds a satellite from such a record so that it can be replayed from its recorded states.
 */
#include "bodies/satellite/truth_replay.hpp"

#include <memory>

#include <fmt/format.h>

namespace tarvelo::bodies {

std::expected<elements::TruthObject, std::string> from_satellite(
    const Satellite& satellite, std::optional<std::string> parent_id,
    std::optional<time::ModifiedJulianDate> separation_epoch) {
    // The pair test runs before the ephemeris test, so a half-given provenance is reported even
    // for a satellite with no ephemeris.
    if (parent_id.has_value() != separation_epoch.has_value())
        return std::unexpected(std::string("parent_id and separation_epoch must be supplied together"));
    if (!satellite.ephemeris)
        return std::unexpected(fmt::format("satellite '{}' has no cached ephemeris", satellite.id));
    elements::TruthObject truth;
    truth.schema_version = 1;
    truth.id = satellite.id;
    if (parent_id) truth.provenance = elements::TruthProvenance{std::move(*parent_id), *separation_epoch};
    // Dereferences the shared ephemeris so that the record holds its own copy, unaffected by later
    // changes to the satellite's cache.
    truth.ephemeris = *satellite.ephemeris;
    truth.replay_properties = {satellite.drag_area, satellite.drag_coefficient, satellite.srp_area,
                               satellite.srp_coefficient, satellite.mass};
    return truth;
}

std::expected<Satellite, std::string> to_satellite(const elements::TruthObject& truth) {
    if (truth.ephemeris.states.empty())
        return std::unexpected(std::string("a serialized ephemeris always contains at least one state"));
    Satellite satellite;
    satellite.id = truth.id;
    // The last knot, not the first, becomes the satellite's own state, so that state is the
    // record's final one.
    satellite = std::move(satellite).with_cartesian_state(truth.ephemeris.states.back());
    // After the state: installing a state drops any cached ephemeris.
    satellite.ephemeris = std::make_shared<const elements::Ephemeris>(truth.ephemeris);
    const auto& p = truth.replay_properties;
    satellite.drag_area = p.drag_area;
    satellite.drag_coefficient = p.drag_coefficient;
    satellite.srp_area = p.srp_area;
    satellite.srp_coefficient = p.srp_coefficient;
    satellite.mass = p.mass;
    return satellite;
}

}  // namespace tarvelo::bodies
