#pragma once
// A solved relative-orbit family geometry: the closed-form trajectory that flies it from the
// insertion state, with the family's own impulses, and the transfer that reaches that state.
#include <optional>
#include <vector>

#include "propagation/rpo/relative_orbit_family.hpp"
#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/targeting/maneuver_plan.hpp"
#include "propagation/targeting/plan_assembler.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

// What a transfer into an insertion starts from.
struct FamilyTransferContext {
    elements::CartesianState chaser_state;  // relative to the target at the plan start, RIC, static
    time::ModifiedJulianDate plan_start;
    double mean_motion = 0.0;  // the target's n [rad/s]
};

struct FamilyInsertion {
    ClosedFormTrajectory trajectory;
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;

    // The state the chaser must reach to enter the geometry: the first segment's state.
    [[nodiscard]] const elements::CartesianState& insertion_state() const { return trajectory.segment_states().front(); }

    // From a position [km] and a rotating-frame velocity [km/s] at the insertion epoch, flown for
    // `duration` with the family's impulses (epoch, km/s RIC).
    [[nodiscard]] static TargetingResult<FamilyInsertion> from_hill_state(RelativeOrbitFamily family,
                                                                          const time::ModifiedJulianDate& epoch,
                                                                          const elements::CartesianVector& position,
                                                                          const elements::CartesianVector& velocity,
                                                                          const time::TimeSpan& duration,
                                                                          double mean_motion,
                                                                          std::vector<RelativeBurn> burns);

    // Two evenly spaced burns from the plan start that meet the insertion state within the
    // default waypoint tolerances; nothing when no velocity or no schedule can be had.
    [[nodiscard]] static std::optional<ManeuverPlanAssembler> transfer_assembler(
        const elements::CartesianState& insertion_state, const FamilyTransferContext& context);
    // The solved transfer; nothing when it cannot be assembled or solved.
    [[nodiscard]] std::optional<ManeuverPlan> plan_transfer(const FamilyTransferContext& context) const;
};

}  // namespace tarvelo::propagation
