#pragma once
// A requirement of an effect: a nominal span that must hold end to end for a required duration
// that may be shorter than the span, and the seven gates it is judged by, each with its own
// signed margin (>= 0 holds). Unlike the margin fold of a gate set, the margins stay separate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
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
// long. value(u) -> std::optional<double> is sample u's smallest margin (+inf without gates),
// absent when the sample cannot be judged, which makes the whole placement absent; it is called
// once per sample, in order, so the samples are walked, never listed: the queue holds at most
// the samples of one placement. offset(u) is sample u's time from the first [s]; count > 0.
template <typename Value, typename Offset>
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> find_placement(std::uint64_t count, Value&& value,
                                                                                    Offset&& offset,
                                                                                    double required_seconds) {
    const std::uint64_t last = count - 1;
    const double r = (std::isfinite(required_seconds) && required_seconds > 0.0) ? required_seconds : 0.0;
    std::uint64_t judged = 0;  // every sample below this has been valued
    auto judge_rest = [&]() {
        for (; judged < count; ++judged)
            if (!value(judged)) return false;
        return true;
    };
    if (r >= offset(last) - offset(0)) {
        if (!judge_rest()) return std::nullopt;
        return std::pair{std::uint64_t{0}, last};
    }
    std::pair<std::uint64_t, std::uint64_t> best{0, last};
    double best_value = -std::numeric_limits<double>::infinity();
    std::deque<std::pair<std::uint64_t, double>> window;  // increasing values: the front is the minimum
    std::uint64_t k = 0;
    for (std::uint64_t i = 0;; ++i) {
        k = std::max(k, i);
        while (k < last && offset(k) - offset(i) < r) ++k;
        if (offset(k) - offset(i) < r) break;  // no later start fits
        for (; judged <= k; ++judged) {
            const std::optional<double> v = value(judged);
            if (!v) return std::nullopt;
            while (!window.empty() && window.back().second >= *v) window.pop_back();
            window.emplace_back(judged, *v);
        }
        while (window.front().first < i) window.pop_front();  // the window always contains its own end
        if (window.front().second > best_value) {
            best = {i, k};
            best_value = window.front().second;
        }
        if (i == last) break;
    }
    if (!judge_rest()) return std::nullopt;
    return best;
}

}  // namespace tarvelo::propagation
