#pragma once
// The stable JSON forms of manoeuvre and separation events: compact objects with their members
// in a fixed order, read back as objects (members in any order, unknown ones skipped) or as
// arrays of the members in order.
#include <expected>
#include <string>
#include <string_view>

#include "bodies/satellite/maneuver.hpp"
#include "bodies/satellite/pair_events.hpp"
#include "common/json_reader.hpp"

namespace tarvelo::bodies {

// satellite_id, epoch, delta_v.
[[nodiscard]] std::string maneuver_event_json(const ManeuverEvent& event);
[[nodiscard]] std::expected<ManeuverEvent, std::string> maneuver_event_from_json(std::string_view text);
// One manoeuvre value from `reader` (a member of a larger document).
[[nodiscard]] json::Read<ManeuverEvent> read_maneuver_event(json::Reader& reader);

// parent_id, child_id, epoch, delta_v, delta_v_frame, the two states and the child's mass. The
// child read back is rebuilt from its state and mass, with zero drag and radiation terms.
[[nodiscard]] std::string separation_event_json(const SeparationEvent& event);
[[nodiscard]] std::expected<SeparationEvent, std::string> separation_event_from_json(std::string_view text);

}  // namespace tarvelo::bodies
