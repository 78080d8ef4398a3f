/*
 * Decides how a candidate geometry occupies the profile's inspection waypoints. cover_waypoints
 * first asks whether the insertion's own coast already visits every waypoint and, if so, returns
 * those visits sorted by start. Otherwise it plans a hop order, flies it with fly_tour (hop, dwell
 * coast, first qualifying visit per waypoint) and builds a polygonal closed-form trajectory from
 * the impulses. That trajectory is re-classified and its axis crossings checked, because the
 * visits were judged under the input phase's gates.
 */
#include "propagation/rpo/planner/waypoint_coverage.hpp"

#include <algorithm>
#include <numbers>

#include <fmt/format.h>

#include "propagation/rpo/inspection/hop_tour.hpp"
#include "propagation/rpo/planner/rpo_phase_classifier.hpp"
#include "propagation/rpo/windows/axis_crossings.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {
namespace {

using elements::CartesianVector;

// Stage reported with every hop-tour rejection here except the range-boundary one, which reports
// stage 2.
constexpr std::uint8_t kCoverageStage = 4;

ParameterizationRejection cannot_occupy() {
    return {kCoverageStage, "the geometry cannot occupy every inspection waypoint"};
}

// The rotating-frame velocity v - w x p of a static-convention state.
Eigen::Vector3d rotating_velocity(const CartesianVector& p, const CartesianVector& v, double n) {
    // Example: p = (0, 2, 0) km with n = 0.001 rad/s adds 0.002 km/s to the radial velocity and
    // leaves the in-track and cross-track components unchanged.
    return {v.x + n * p.y, v.y - n * p.x, v.z};
}

// Duplicated waypoints all map to the earliest equal index; a waypoint not found yields
// waypoints.size().
std::uint64_t first_equal(std::span<const InspectionWaypoint> waypoints, const InspectionWaypoint& w) {
    return static_cast<std::uint64_t>(std::ranges::find(waypoints, w) - waypoints.begin());
}

// end starts at the start epoch and moves to the close of each dwell as hops are added.
struct Tour {
    std::vector<RelativeBurn> impulses;
    std::vector<WaypointVisit> visits;
    time::ModifiedJulianDate end;
};

// Each hop two impulses, a dwell coast at the viewpoint and its first qualifying visit; any leg
// that fails abandons the tour.
std::optional<Tour> fly_tour(const WaypointCoverageInput& in, const RPOConstraints& governing,
                             std::span<const std::uint64_t> order, const ClohessyWiltshireModel& model,
                             const LegBlocks& blocks, const time::TimeSpan& leg,
                             const elements::CartesianState& start) {
    const auto& waypoints = in.profile.waypoints;
    const double n = model.mean_motion;
    Tour tour{{}, {}, start.epoch};
    Eigen::Vector3d p = start.position.to_eigen();
    Eigen::Vector3d u = rotating_velocity(start.position, *start.velocity, n);
    for (const std::uint64_t k : order) {
        const InspectionWaypoint& waypoint = waypoints[k];
        // Each hop lasts exactly one leg from the end of the previous dwell; a dwell that would
        // run past the deadline abandons the tour before that hop's impulses are added.
        const time::ModifiedJulianDate arrival = add_elapsed(tour.end, leg);
        if (add_elapsed(arrival, waypoint.dwell) > in.context.deadline) return std::nullopt;
        const Eigen::Vector3d q = waypoint.viewpoint.to_eigen();
        const auto [departure, reached] = blocks.hop(p, q);
        // The departure impulse turns the current rotating velocity u into the hop's needed one,
        // and the arrival impulse cancels the velocity reached, so each hop starts and ends at
        // rest in the rotating frame.
        tour.impulses.emplace_back(tour.end, CartesianVector::from_eigen(departure - u));
        tour.impulses.emplace_back(arrival, CartesianVector::from_eigen(-reached));
        const auto coast = dwell_coast(model, waypoint.viewpoint, arrival, waypoint.dwell);
        if (!coast) return std::nullopt;
        const auto visits = find_visits(waypoint, *coast, *in.context.target_arc, governing, in.scan_step);
        if (visits.empty()) return std::nullopt;
        tour.visits.push_back(visits.front());
        tour.end = add_elapsed(arrival, waypoint.dwell);
        // The next hop departs from where the dwell coast has drifted by its end, not from the
        // viewpoint itself.
        const auto next = coast->get_relative_state(0, tour.end);
        if (!next || !next->velocity) return std::nullopt;
        p = next->position.to_eigen();
        u = rotating_velocity(next->position, *next->velocity, n);
    }
    return tour;
}

}  // namespace

std::expected<WaypointCoverage, ParameterizationRejection> cover_waypoints(const WaypointCoverageInput& in) {
    const RPOProfile& profile = in.profile;
    const auto& waypoints = profile.waypoints;
    const RPOConstraints& governing = profile.get_governing_constraints(in.is_proximity_operations);
    WaypointCoverage coverage{{}, {}, {}, std::nullopt, in.is_proximity_operations, governing};
    // With no waypoints the input phase and its gates pass through unchanged and no hop trajectory
    // is made.
    if (waypoints.empty()) return coverage;

    const elements::Ephemeris& chief = *in.context.target_arc;
    if (auto natural = covers_naturally(waypoints, in.insertion.trajectory, chief, governing, in.scan_step)) {
        std::ranges::stable_sort(*natural, {}, &WaypointVisit::start_epoch);
        coverage.visits = std::move(*natural);
        for (const WaypointVisit& visit : coverage.visits)
            coverage.visit_order.push_back(first_equal(waypoints, visit.waypoint));
        return coverage;
    }

    const elements::CartesianState& start = in.insertion.insertion_state();
    const double n = in.context.mean_motion;
    const auto model = ClohessyWiltshireModel::create(n);
    if (!model || !start.velocity) return std::unexpected(cannot_occupy());
    const time::TimeSpan leg = default_hop_duration(*model);
    // Refuses more than MAXIMUM_ORDERED_WAYPOINTS before any order is enumerated.
    const auto plan = plan_hop_order(waypoints, *model, start.position, leg);
    const auto blocks = leg_blocks(*model, leg);
    if (!plan || !blocks) return std::unexpected(cannot_occupy());
    const auto tour = fly_tour(in, governing, plan->order, *model, *blocks, leg, start);
    if (!tour) return std::unexpected(cannot_occupy());
    auto trajectory = ClosedFormTrajectory::polygonal(n, start, tour->impulses, tour->end);
    if (!trajectory) return std::unexpected(cannot_occupy());

    // The classifier is given the period 2π/n; for n = 0.001 rad/s that is about 6283 s.
    const RPOPhaseClassifier classifier{profile.range_boundary, 2.0 * std::numbers::pi / n, profile.dwell_ratio};
    const auto stays = classifier.classify(*trajectory, chief, in.scan_step, true);
    const auto stay = governing_stay(stays);
    if (!stay)
        return std::unexpected(ParameterizationRejection{
            2, fmt::format("the hop tour never comes inside the {:.1f} km range boundary", profile.range_boundary)});
    const bool phase = stay->is_proximity_operations;
    const RPOConstraints& tour_gates = profile.get_governing_constraints(phase);
    // The visits were found under the input phase's gates, so a tour whose phase carries a
    // different set is rejected rather than re-judged.
    if (!(tour_gates == governing))
        return std::unexpected(ParameterizationRejection{
            kCoverageStage,
            fmt::format("the hop tour re-classifies the phase as {}, whose gates differ from the {} set its visits "
                        "were judged by",
                        phase_name(phase), phase_name(in.is_proximity_operations))});
    // A radial zero crossing is a pass across the v-bar; an in-track zero crossing is a pass
    // across the r-bar.
    if (!tour_gates.allow_v_bar_crossing &&
        !find_axis_crossings(*trajectory, AxisComponent::RADIAL, in.scan_step).empty())
        return std::unexpected(ParameterizationRejection{
            kCoverageStage, fmt::format("the hop tour crosses the v-bar, which the {} gate set forbids", phase_name(phase))});
    if (!tour_gates.allow_r_bar_crossing &&
        !find_axis_crossings(*trajectory, AxisComponent::IN_TRACK, in.scan_step).empty())
        return std::unexpected(ParameterizationRejection{
            kCoverageStage, fmt::format("the hop tour crosses the r-bar, which the {} gate set forbids", phase_name(phase))});

    // The check above makes the stored tour gates equal to the input ones; only the phase flag can
    // differ.
    coverage.visits = tour->visits;
    coverage.visit_order = plan->order;
    coverage.hop_impulses = tour->impulses;
    coverage.hop_trajectory = std::move(*trajectory);
    coverage.is_proximity_operations = phase;
    coverage.governing_constraints = tour_gates;
    return coverage;
}

}  // namespace tarvelo::propagation
