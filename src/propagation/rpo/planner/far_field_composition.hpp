#pragma once
// The far field: a Lambert leg from the chaser's own orbit onto a drift orbit near the target,
// the drift coast that closes the in-track gap, and the handoff to the near field. Six coast
// budgets are tried; a constraining phasing gate set is checked on truth from departure to
// handoff. The least leg delta-v wins.
#include "propagation/rpo/planner/rpo_planner.hpp"

namespace tarvelo::propagation {

struct FarFieldComposition {
    Handoff handoff;
    elements::CartesianVector desired_arrival;  // [km] the drift orbit's arrival the sweep aimed at
    LambertLeg leg;                             // re-aimed when flown on truth, else the sweep's
    time::TimeSpan drift_coast;
};

[[nodiscard]] RPOPlanResult<FarFieldComposition> plan_far_field(const RPOPlanner& planner,
                                                                const elements::Ephemeris& target_arc,
                                                                const time::ModifiedJulianDate& plan_start,
                                                                const time::ModifiedJulianDate& deadline,
                                                                double mean_motion);

// True when the gate set constrains nothing.
[[nodiscard]] bool is_permissive(const RPOConstraints& constraints);

}  // namespace tarvelo::propagation
