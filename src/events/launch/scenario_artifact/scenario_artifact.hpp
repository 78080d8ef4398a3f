#pragma once
// The persisted record of a simulated scenario: its truth objects and the time-ordered
// manoeuvres, separations and launches that happened in it, with its JSON document.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bodies/satellite/maneuver.hpp"
#include "bodies/satellite/pair_events.hpp"
#include "common/json_reader.hpp"
#include "elements/truth_object.hpp"
#include "events/launch/scenario/launch_scenario_report.hpp"

namespace tarvelo::events {

// The separation values an artifact keeps: no mass and no child satellite.
struct SeparationRecord {
    std::string parent_id;
    std::string child_id;
    time::ModifiedJulianDate epoch;
    elements::CartesianVector delta_v;
    frames::ReferenceFrame delta_v_frame = frames::ReferenceFrame::TEME;
    elements::CartesianState parent_state_at_separation;
    elements::CartesianState child_state_at_separation;
};

// Tagged "maneuver", "separation" and "launch", in variant order.
using ScenarioEvent = std::variant<bodies::ManeuverEvent, SeparationRecord, LaunchScenarioReport>;

// The time that orders an event: its epoch, or a launch's `launch_epoch`.
[[nodiscard]] const time::ModifiedJulianDate& event_time(const ScenarioEvent& event);

// Appends {"type":<tag>,"data":<payload>}.
void write_event_json(const ScenarioEvent& event, std::string& out);
// One event as an object (members "type" and "data" in either order) or a [tag, payload] array.
[[nodiscard]] json::Read<ScenarioEvent> read_event_json(json::Reader& reader);

struct ScenarioArtifact {
    std::uint32_t schema_version = 1;
    std::vector<elements::TruthObject> truth_objects;
    std::vector<ScenarioEvent> events;

    // Version 1; the events merged manoeuvres, separations, launches and then stably sorted by
    // event time as stored (days, nanoseconds, time-system code; no conversion), so at one
    // instant manoeuvres precede separations, which precede launches.
    [[nodiscard]] static ScenarioArtifact make(std::span<const elements::TruthObject> truth_objects,
                                               std::span<const bodies::ManeuverEvent> maneuvers,
                                               std::span<const bodies::SeparationEvent> separations,
                                               std::span<const LaunchScenarioReport> launches);

    // Compact JSON. Refuses, naming the object and the field, a truth object holding a
    // non-finite value that its reader would refuse (a replay property, a radius bound, a time
    // line value): a written document must always read back. Events always read back.
    [[nodiscard]] std::expected<std::string, std::string> to_json() const;
    // Each event as it stands inside the document's "events" array.
    [[nodiscard]] std::vector<std::string> event_json() const;
    // The whole text: events keep document order and any schema version is kept.
    [[nodiscard]] static json::Read<ScenarioArtifact> from_json(std::string_view payload);
};

}  // namespace tarvelo::events
