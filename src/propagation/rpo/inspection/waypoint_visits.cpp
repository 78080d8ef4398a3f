/*
 * Finds the stretches in which a relative trajectory visits inspection waypoints. A search first
 * scans for the spans inside the waypoint's sphere. Only if some exist does it scan the condition
 * windows of the gate set, with its minimum duration cleared. The two ascending lists are
 * intersected, cut at each burn epoch strictly inside, and a piece is kept when it lasts at least
 * the dwell. covers_naturally repeats this per waypoint over one shared window scan, and
 * dwell_coast builds a closed-form coast starting at a viewpoint.
 */
#include "propagation/rpo/inspection/waypoint_visits.hpp"

#include <algorithm>

#include "propagation/rpo/windows/scan_grid.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {
namespace {

// The gate set whose windows a visit must lie in: minimum_duration governs reportable windows,
// not how long an image takes, and would otherwise veto visits that meet their own dwell.
std::vector<RPOWindow> visit_windows(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                     RPOConstraints constraints, const time::TimeSpan& step) {
    // The constraints arrive by value, so clearing the field here leaves the caller's gate set
    // untouched.
    constraints.minimum_duration = {};
    return find_condition_windows(trajectory, chief, constraints, step);
}

std::vector<WaypointVisit> visits_in(const InspectionWaypoint& waypoint, std::span<const RPOWindow> spans,
                                     std::span<const RPOWindow> windows,
                                     std::span<const time::ModifiedJulianDate> burn_epochs) {
    std::vector<WaypointVisit> visits;
    const double dwell = seconds_of(waypoint.dwell);
    for (const RPOWindow& overlap : intersect_spans(spans, windows)) {
        for (const RPOWindow& piece : split_at_impulses(overlap, burn_epochs)) {
            // A piece whose length cannot be computed is dropped; with a 300 s dwell, a 400 s
            // overlap cut by a burn at 250 s gives pieces of 250 s and 150 s, and neither is kept.
            const auto length = piece.end_epoch.sub(piece.start_epoch);
            if (length && seconds_of(*length) >= dwell) visits.push_back({waypoint, piece.start_epoch, piece.end_epoch});
        }
    }
    return visits;
}

}  // namespace

std::vector<RPOWindow> intersect_spans(std::span<const RPOWindow> spans, std::span<const RPOWindow> windows) {
    std::vector<RPOWindow> out;
    std::size_t i = 0, j = 0;
    // Two-pointer sweep: the span that ends first cannot overlap anything later in the other list,
    // so its pointer advances; e.g. spans [0,10],[20,30] with window [5,25] give [5,10] and then
    // [20,25].
    while (i < spans.size() && j < windows.size()) {
        const auto& a = spans[i];
        const auto& b = windows[j];
        const auto start = std::max(a.start_epoch, b.start_epoch);
        const auto end = std::min(a.end_epoch, b.end_epoch);
        if (start < end) out.push_back({start, end});
        if (a.end_epoch < b.end_epoch)
            ++i;
        else
            ++j;
    }
    return out;
}

std::vector<RPOWindow> split_at_impulses(const RPOWindow& span, std::span<const time::ModifiedJulianDate> burn_epochs) {
    std::vector<RPOWindow> pieces;
    time::ModifiedJulianDate cursor = span.start_epoch;
    for (const auto& b : burn_epochs) {
        // Burns outside the open interval (cursor, end) are skipped, so a repeated epoch or one at
        // either end makes no empty piece.
        if (cursor < b && b < span.end_epoch) {
            pieces.push_back({cursor, b});
            cursor = b;
        }
    }
    // The last piece always closes at the span's end, so a span with no interior burn comes back
    // whole.
    pieces.push_back({cursor, span.end_epoch});
    return pieces;
}

std::vector<WaypointVisit> find_visits(const InspectionWaypoint& waypoint, const RelativeTrajectory& trajectory,
                                       const elements::Ephemeris& chief, const RPOConstraints& constraints,
                                       const time::TimeSpan& step) {
    const auto spans = waypoint.find_inside_spans(trajectory, step);
    // Returning here keeps the condition-window scan from running for a trajectory that never
    // enters the sphere.
    if (spans.empty()) return {};
    const auto windows = visit_windows(trajectory, chief, constraints, step);
    return visits_in(waypoint, spans, windows, trajectory.burn_epochs());
}

std::optional<std::vector<WaypointVisit>> covers_naturally(std::span<const InspectionWaypoint> waypoints,
                                                           const RelativeTrajectory& trajectory,
                                                           const elements::Ephemeris& chief,
                                                           const RPOConstraints& constraints,
                                                           const time::TimeSpan& step) {
    std::vector<WaypointVisit> kept;
    std::optional<std::vector<RPOWindow>> windows;
    for (const InspectionWaypoint& waypoint : waypoints) {
        const auto spans = waypoint.find_inside_spans(trajectory, step);
        // One waypoint that is never entered ends the whole search.
        if (spans.empty()) return std::nullopt;
        // The windows are scanned at the first waypoint that has inside spans, then reused for
        // every later one.
        if (!windows) windows = visit_windows(trajectory, chief, constraints, step);
        auto visits = visits_in(waypoint, spans, *windows, trajectory.burn_epochs());
        if (visits.empty()) return std::nullopt;
        // Only the first visit is kept; visits_in emits visits in the order of the ascending
        // overlaps, so it is the earliest.
        kept.push_back(std::move(visits.front()));
    }
    // The stable sort keeps waypoint order among visits that start at the same epoch.
    std::ranges::stable_sort(kept, {}, &WaypointVisit::start_epoch);
    return kept;
}

TargetingResult<ClosedFormTrajectory> dwell_coast(const ClohessyWiltshireModel& model,
                                                  const elements::CartesianVector& viewpoint,
                                                  const time::ModifiedJulianDate& epoch, const time::TimeSpan& span) {
    const double n = model.mean_motion;
    // The velocity is n times the cross-track unit vector crossed with the viewpoint; e.g.
    // viewpoint (0, 2, 0) km gives (-2n, 0, 0) km/s.
    const elements::CartesianState at_rest{epoch, viewpoint, elements::CartesianVector{-n * viewpoint.y, n * viewpoint.x, 0.0},
                                           std::nullopt, frames::ReferenceFrame::RIC};
    return ClosedFormTrajectory::coast(n, at_rest, add_elapsed(epoch, span));
}

}  // namespace tarvelo::propagation
