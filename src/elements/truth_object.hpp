#pragma once
// The replayable truth record of one simulated object: its identifier, the parent it separated
// from (and when), its true trajectory and the physical properties needed to fly it again, with
// its JSON document. Rebuilding a satellite from it lives with the satellite
// (bodies/satellite/truth_replay.hpp).
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "elements/ephemeris.hpp"

namespace tarvelo::elements {

struct TruthProvenance {
    std::string parent_id;
    time::ModifiedJulianDate separation_epoch;
};

// In the units of the satellite's properties of the same names.
struct TruthReplayProperties {
    double drag_area = 0.0;  // m^2
    double drag_coefficient = 0.0;
    double srp_area = 0.0;  // m^2
    double srp_coefficient = 0.0;
    double mass = 0.0;  // kg
};

struct TruthObject {
    std::uint32_t schema_version = 1;
    std::string id;
    std::optional<TruthProvenance> provenance;
    Ephemeris ephemeris;  // the record's own copy
    TruthReplayProperties replay_properties;

    // Compact JSON, members in fixed order; does not fail.
    void write_json(std::string& out) const;
    // One value from `reader`; any schema version is accepted and kept.
    [[nodiscard]] static json::Read<TruthObject> from_json(json::Reader& reader);
};

// The `schema_version` member of an open object.
void write_schema_version(json::ObjectWriter& object, std::uint32_t version);

}  // namespace tarvelo::elements
