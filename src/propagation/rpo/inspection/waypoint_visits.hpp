#pragma once
// Visits of a relative trajectory to inspection waypoints: inside the tolerance sphere, inside a
// condition window of the governing gate set, with no impulse inside, for at least the dwell.
// The searches never refuse: what cannot be evaluated reads as outside or as a failed gate.
#include <optional>
#include <span>
#include <vector>

#include "elements/ephemeris.hpp"
#include "propagation/rpo/inspection/inspection_waypoint.hpp"
#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/rpo/windows/rpo_constraints.hpp"

namespace tarvelo::propagation {

struct WaypointVisit {
    InspectionWaypoint waypoint;  // whole, so that a visit describes itself in a report
    time::ModifiedJulianDate start_epoch;
    time::ModifiedJulianDate end_epoch;

    friend bool operator==(const WaypointVisit&, const WaypointVisit&) = default;
};

// The overlaps of two ascending, non-overlapping span lists; spans that only touch give none.
[[nodiscard]] std::vector<RPOWindow> intersect_spans(std::span<const RPOWindow> spans,
                                                     std::span<const RPOWindow> windows);
// The pieces of a span between the ascending burn epochs strictly inside it; a burn exactly at
// either end does not split it.
[[nodiscard]] std::vector<RPOWindow> split_at_impulses(const RPOWindow& span,
                                                       std::span<const time::ModifiedJulianDate> burn_epochs);

// Ascending by start; empty when the trajectory never dwells long enough (a verdict). The gate
// set's minimum_duration is ignored: the waypoint's dwell is the only duration that applies.
// No gate is evaluated unless the trajectory enters the sphere.
[[nodiscard]] std::vector<WaypointVisit> find_visits(const InspectionWaypoint& waypoint,
                                                     const RelativeTrajectory& trajectory,
                                                     const elements::Ephemeris& chief,
                                                     const RPOConstraints& constraints, const time::TimeSpan& step);

// The earliest visit of every waypoint, sorted stably by start; absent when any waypoint is not
// visited, empty for no waypoints. The condition windows are scanned at most once.
[[nodiscard]] std::optional<std::vector<WaypointVisit>> covers_naturally(std::span<const InspectionWaypoint> waypoints,
                                                                         const RelativeTrajectory& trajectory,
                                                                         const elements::Ephemeris& chief,
                                                                         const RPOConstraints& constraints,
                                                                         const time::TimeSpan& step);

// The coast of a chaser that arrived at the viewpoint at rest in the rotating frame: an
// equilibrium on the v-bar only; elsewhere it drifts slowly under the 3 n^2 x term.
[[nodiscard]] TargetingResult<ClosedFormTrajectory> dwell_coast(const ClohessyWiltshireModel& model,
                                                                const elements::CartesianVector& viewpoint,
                                                                const time::ModifiedJulianDate& epoch,
                                                                const time::TimeSpan& span);

}  // namespace tarvelo::propagation
