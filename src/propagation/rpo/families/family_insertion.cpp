/*
 * Turns a position and rotating-frame velocity at an insertion epoch into a FamilyInsertion by
 * building a polygonal closed-form trajectory that carries the family's impulses.
 * transfer_assembler sets up a two-burn Clohessy-Wiltshire targeting problem that ends on a given
 * insertion state's position and velocity. plan_transfer feeds it the trajectory's first segment
 * state and solves it.
 */
#include "propagation/rpo/families/family_insertion.hpp"

#include "propagation/targeting/burn_schedule.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {

TargetingResult<FamilyInsertion> FamilyInsertion::from_hill_state(RelativeOrbitFamily family,
                                                                  const time::ModifiedJulianDate& epoch,
                                                                  const elements::CartesianVector& p,
                                                                  const elements::CartesianVector& v,
                                                                  const time::TimeSpan& duration, double n,
                                                                  std::vector<RelativeBurn> burns) {
    // Adds n times (-y, x, 0) to the rotating-frame velocity. For example, a perch at (0, y0, 0)
    // with zero velocity becomes (-n y0, 0, 0).
    const elements::CartesianState state{epoch, p, elements::CartesianVector{v.x - n * p.y, v.y + n * p.x, v.z},
                                         std::nullopt, frames::ReferenceFrame::RIC};
    // The trajectory ends at epoch + duration. A construction error is passed through unchanged.
    auto trajectory = ClosedFormTrajectory::polygonal(n, state, std::move(burns), add_elapsed(epoch, duration));
    if (!trajectory) return std::unexpected(trajectory.error());
    return FamilyInsertion{*std::move(trajectory), family};
}

std::optional<ManeuverPlanAssembler> FamilyInsertion::transfer_assembler(const elements::CartesianState& insertion,
                                                                         const FamilyTransferContext& context) {
    // The velocity constraint needs the insertion velocity, so a state without one yields nothing.
    if (!insertion.velocity) return std::nullopt;
    // Two burn epochs between the plan start and the insertion epoch. If the schedule cannot be
    // built, the result is nothing.
    auto schedule = BurnSchedule::evenly_spaced(context.plan_start, insertion.epoch, 2);
    if (!schedule) return std::nullopt;
    RelativeWaypointTarget target;
    target.center = insertion.position;
    target.velocity = RelativeVelocityConstraint{*insertion.velocity};
    // The model uses the target's mean motion, and the target is the insertion position and
    // velocity at the insertion epoch.
    ManeuverPlanAssembler assembler{ClohessyWiltshireModel{context.mean_motion}, context.chaser_state,
                                    schedule->burn_epochs, target, insertion.epoch};
    return assembler;
}

std::optional<ManeuverPlan> FamilyInsertion::plan_transfer(const FamilyTransferContext& context) const {
    auto assembler = transfer_assembler(insertion_state(), context);
    if (!assembler) return std::nullopt;
    auto plan = assembler->solve();
    if (!plan) return std::nullopt;
    return *std::move(plan);
}

}  // namespace tarvelo::propagation
