#pragma once
// How a candidate occupies the profile's waypoints: by its own coast when that sweeps past every
// viewpoint, else by a rest-to-rest hop tour from the geometry's start, re-classified and
// re-judged because the tour changes the motion.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "propagation/rpo/families/family_insertion.hpp"
#include "propagation/rpo/planner/rpo_plan.hpp"
#include "propagation/rpo/planner/rpo_planner_context.hpp"
#include "propagation/rpo/rpo_profile.hpp"

namespace tarvelo::propagation {

struct WaypointCoverage {
    std::vector<WaypointVisit> visits;
    std::vector<std::uint64_t> visit_order;  // profile indices, aligned with visits
    std::vector<RelativeBurn> hop_impulses;  // km/s RIC, ascending
    std::optional<ClosedFormTrajectory> hop_trajectory;
    bool is_proximity_operations = false;  // the phase the candidate continues with
    RPOConstraints governing_constraints;
};

struct WaypointCoverageInput {
    const RPOProfile& profile;  // waypoints, range boundary, dwell ratio, phase gate sets
    const FamilyInsertion& insertion;
    bool is_proximity_operations = false;
    time::TimeSpan scan_step;
    const RPOPlannerContext& context;
};

[[nodiscard]] std::expected<WaypointCoverage, ParameterizationRejection> cover_waypoints(
    const WaypointCoverageInput& input);

}  // namespace tarvelo::propagation
