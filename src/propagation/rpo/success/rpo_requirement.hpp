#pragma once
// A requirement of an effect: a nominal span that must hold end to end for a required duration
// that may be shorter than the span, and the seven gates it is judged by, each with its own
// signed margin (>= 0 holds). Unlike the margin fold of a gate set, the margins stay separate.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "propagation/rpo/inspection/waypoint_visits.hpp"
#include "propagation/rpo/windows/rpo_constraints.hpp"

namespace tarvelo::propagation {

struct RPORequirement {
    std::string label;  // carried onto every gate margin it produces
    time::ModifiedJulianDate start_epoch;
    time::ModifiedJulianDate end_epoch;
    time::TimeSpan required_duration;
    std::optional<InspectionWaypoint> waypoint;  // a visit's sphere is one more gate

    // The window's span; the gate set's minimum_duration is the required duration.
    [[nodiscard]] static RPORequirement condition_window(const RPOWindow& window, const RPOConstraints& constraints,
                                                         std::string label);
    // The visit's span; the waypoint's own dwell (not the visit's length) is the required duration.
    [[nodiscard]] static RPORequirement visit(const WaypointVisit& visit, std::string label);

    friend bool operator==(const RPORequirement&, const RPORequirement&) = default;
};

// In this order: the order of a sample's margins and of the gate list.
enum class GateKind : std::uint8_t {
    MINIMUM_RANGE = 0,
    MAXIMUM_RANGE = 1,
    MAXIMUM_RANGE_RATE = 2,
    MINIMUM_SUN_ANGLE = 3,
    TARGET_ECLIPSE = 4,
    SENSOR_ECLIPSE = 5,
    VISIT_TOLERANCE = 6,
};
inline constexpr std::size_t GATE_KIND_COUNT = 7;

[[nodiscard]] std::string_view gate_name(GateKind kind);
[[nodiscard]] bool is_lighting_gate(GateKind kind);

// The enabled gates in kind order; written as negations so that a NaN setting enables its gate.
[[nodiscard]] std::vector<GateKind> enabled_gates(const RPOConstraints& constraints, bool has_waypoint);

// The signed margin of one gate [km, km/s or rad]; NaN when it cannot be judged (no velocity or
// zero range for the range rate, no lighting for a lighting gate, no waypoint for the sphere).
[[nodiscard]] double gate_margin(GateKind kind, const RPOConstraints& constraints, const RPORequirement& requirement,
                                 const elements::CartesianState& relative_state,
                                 const std::optional<RPOIllumination>& illumination);

// The sub-span [first, last] (sample indices) of at least `required_seconds` whose smallest
// margin is largest, the earliest on ties; the whole span when the requirement is at least as
// long. `values[s]` is sample s's smallest margin (+inf without gates), `offsets[s]` its time
// from the first sample [s]. Both hold the same, non-zero, number of entries.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> find_placement(std::span<const double> values,
                                                                     std::span<const double> offsets,
                                                                     double required_seconds);

}  // namespace tarvelo::propagation
