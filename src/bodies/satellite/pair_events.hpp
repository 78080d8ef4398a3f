#pragma once
// Questions about two satellites beyond their closest approach: whether they stay within a
// distance for a whole window, the manoeuvre that separates two versions of one object, and
// the state of one relative to the other.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "frames/relative_frame.hpp"

namespace tarvelo::bodies {

struct ProximityEvent {
    std::string primary_id;
    std::string secondary_id;
    ModifiedJulianDate start_epoch;
    ModifiedJulianDate end_epoch;
    double minimum_distance = 0.0;  // km
    double maximum_distance = 0.0;  // km
};

struct ProximityReport {
    std::vector<ProximityEvent> events;  // empty, or the one window
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    double distance_threshold = 0.0;  // km
};

struct ManeuverEvent {
    std::string satellite_id;
    ModifiedJulianDate epoch;
    std::array<double, 3> delta_v{};  // m/s, TEME
};

struct ManeuverReport {
    std::vector<ManeuverEvent> maneuvers;
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    double distance_threshold = 0.0;  // km
    double velocity_threshold = 0.0;  // m/s
};

// One event when the range stays within the threshold (inclusive) over all of [start, end],
// with the smallest and largest range met; otherwise a report without events.
[[nodiscard]] std::expected<ProximityReport, PropagationError> get_proximity_report(
    const Satellite& a, const Satellite& b, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
    double distance_threshold);

// The burn between a satellite and its later version `future`: at their closest approach
// within the distance threshold (km), the velocity change when at least velocity_threshold m/s.
// Epoch and change are found on the satellites' own motion, whatever they have cached.
[[nodiscard]] std::expected<std::optional<ManeuverEvent>, PropagationError> get_maneuver_event(
    const Satellite& satellite, const Satellite& future, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double distance_threshold, double velocity_threshold);

// The state of `satellite` relative to `origin` at an epoch; none when either lacks velocity.
[[nodiscard]] std::expected<std::optional<CartesianState>, PropagationError> get_relative_state_at_epoch(
    const Satellite& satellite, const Satellite& origin, const ModifiedJulianDate& epoch, frames::RelativeFrame frame);

}  // namespace tarvelo::bodies
