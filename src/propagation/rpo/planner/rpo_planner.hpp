#pragma once
// The proximity-operations planner: closed-form first, truth last. It searches every reachable
// family's grid at a few insertion epochs, keeps each family's best plan under the objective,
// ranks the bests and reports why every other family produced nothing.
#include <expected>
#include <memory>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "common/constants.hpp"
#include "propagation/rpo/families/family_parameters.hpp"
#include "propagation/rpo/planner/rpo_plan.hpp"
#include "propagation/rpo/planner/rpo_plan_error.hpp"
#include "propagation/rpo/planner/rpo_planner_context.hpp"
#include "propagation/rpo/rpo_profile.hpp"

namespace tarvelo::propagation {

inline constexpr double DEFAULT_SCAN_STEP_SECONDS = 60.0;
inline constexpr double DEFAULT_ARC_STEP_SECONDS = 600.0;
inline constexpr std::uint64_t DEFAULT_TIME_BISECTION_STEPS = 20;
inline constexpr double PLANNER_MU = constants::WGS84_MU;  // [km^3/s^2]

template <typename T>
using RPOPlanResult = std::expected<T, RPOPlanError>;

struct RPOPlanner {
    bodies::Satellite chaser;
    bodies::Satellite target;
    RPOProfile profile;
    ManeuverObjective objective = ManeuverObjective::MINIMUM_DELTA_V;
    time::TimeSpan scan_step = time::TimeSpan::from_seconds(DEFAULT_SCAN_STEP_SECONDS);
    time::TimeSpan arc_step = time::TimeSpan::from_seconds(DEFAULT_ARC_STEP_SECONDS);
    bool truth_verification = true;

    // The satellite's arc from start to one step past end, TEME, on a clone. A step that would
    // sample more than MAXIMUM_ARC_SAMPLES states is refused before anything is propagated.
    [[nodiscard]] static RPOPlanResult<std::shared_ptr<const elements::Ephemeris>> propagate_arc(
        const time::TimeSpan& step, const bodies::Satellite& satellite, const time::ModifiedJulianDate& start,
        const time::ModifiedJulianDate& end);

    // The horizon, the target's arc and mean motion, and the chaser's state relative to the
    // target at the plan start.
    [[nodiscard]] RPOPlanResult<RPOPlannerContext> build_context() const;

    [[nodiscard]] RPOPlanResult<RPOPlanSet> solve() const;

private:
    // Bisects a MINIMUM_TIME family best's insertion epoch towards the plan start.
    void refine_for_time(const std::vector<FamilyParameters>& grid, const RPOPlannerContext& context,
                         RPOPlan& best) const;
};

}  // namespace tarvelo::propagation
