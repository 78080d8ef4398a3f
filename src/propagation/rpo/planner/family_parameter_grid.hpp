#pragma once
// The small fixed grid of closed-form parameterizations the planner tries for one family,
// scaled to the range boundary and the relative period; the planner keeps the best entry.
#include <vector>

#include "propagation/rpo/families/family_parameters.hpp"
#include "propagation/rpo/planner/rpo_planner_context.hpp"
#include "propagation/rpo/rpo_profile.hpp"

namespace tarvelo::propagation {

// The duration every entry aims to fill [s]: at least a period and the longer required window,
// at most 0.9 of the horizon, never below a tenth of a period (NaN operands ignored).
[[nodiscard]] double family_duration_seconds(const RPOProfile& profile, const RPOPlannerContext& context);

// In the family's fixed order; empty when none of its sizes is usable.
[[nodiscard]] std::vector<FamilyParameters> family_parameter_grid(RelativeOrbitFamily family,
                                                                  const RPOProfile& profile,
                                                                  const RPOPlannerContext& context);

}  // namespace tarvelo::propagation
