#pragma once
// Checking a closed-form plan against the chaser's own force model: re-aim the far-field leg,
// correct the transfer, fly the whole plan, re-derive the windows on the flown motion and record
// how far they moved, and report each visit as the flown stretch inside its waypoint's sphere, or
// mark the visits unmet when the flown chaser does not hold the sphere where the plan claims it
// does. The keep-out is judged along the whole flight from the transfer's first burn: a flight
// that enters it leaves the verdict unmet and says where. It never fails: a step that cannot be
// done leaves the closed-form values and the report's truth entries absent, so absent never reads
// as agreement.
#include <optional>
#include <span>
#include <vector>

#include "propagation/rpo/planner/rpo_planner.hpp"

namespace tarvelo::propagation {

// Each (epoch, RIC delta-v) as an impulsive TEME burn through the target's axes at its epoch;
// nothing when the arc lacks a state or the axes cannot be had.
[[nodiscard]] std::optional<std::vector<bodies::TrialBurn>> burns_to_inertial(std::span<const RelativeBurn> burns,
                                                                             const elements::Ephemeris& target_arc);

// The later of end and start + 8 steps: every cached piece spans at least eight arc steps.
[[nodiscard]] time::ModifiedJulianDate arc_end(const time::ModifiedJulianDate& start,
                                               const time::ModifiedJulianDate& end, const time::TimeSpan& step);

void verify_with_truth(const RPOPlanner& planner, RPOPlan& plan, const RPOPlannerContext& context);

}  // namespace tarvelo::propagation
