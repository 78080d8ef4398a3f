#pragma once
// One grid entry at one insertion epoch becomes a scored candidate plan or a staged rejection.
// The planner's inner loop: closed-form solves and coarse scans only, nothing propagated.
#include <expected>
#include <vector>

#include "propagation/rpo/families/family_parameters.hpp"
#include "propagation/rpo/planner/rpo_plan.hpp"
#include "propagation/rpo/planner/rpo_planner_context.hpp"
#include "propagation/rpo/rpo_profile.hpp"

namespace tarvelo::propagation {

// The velocity steps at the insertion trajectory's interior boundaries (km/s, RIC); none for a
// pure coast.
[[nodiscard]] std::vector<RelativeBurn> family_impulses(const FamilyInsertion& insertion);

// Never fails: every shortfall is a rejection with the stage it reached (0 to 7).
[[nodiscard]] std::expected<RPOPlan, ParameterizationRejection> evaluate_parameterization(
    const RPOProfile& profile, const time::TimeSpan& scan_step, const FamilyParameters& parameters,
    const time::ModifiedJulianDate& insertion_epoch, const RPOPlannerContext& context);

}  // namespace tarvelo::propagation
