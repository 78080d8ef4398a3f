/*
 * Refines the closed-form seed plan against numerical propagation of the chaser. create propagates
 * the chief once over every burn and arrival epoch, and propagates the chaser to its earliest burn
 * to form the anchor. with_thruster returns a copy carrying a thruster for a finite stage. correct
 * takes the assembler's seed and runs run_stage, which repeatedly flies the plan from the anchor
 * and measures the arrival miss against the chief in rotating axes. Each time it adds the
 * assembler's closed-form increment for that miss. When a thruster is set, a second stage starts
 * from the first stage's impulses.
 */
#include "propagation/targeting/plan_corrector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bodies/satellite/maneuver.hpp"

namespace tarvelo::propagation {
namespace {

using CK = TargetingErrorKind;

elements::CartesianVector vec(const Eigen::Vector3d& v) { return elements::CartesianVector::from_eigen(v); }

}  // namespace

TargetingResult<ManeuverPlanCorrector> ManeuverPlanCorrector::create(ManeuverPlanAssembler assembler,
                                                                     const bodies::Satellite& chaser,
                                                                     const bodies::Satellite& chief) {
    // Checked here because min_element on an empty schedule would dereference end.
    if (assembler.burn_epochs.empty()) return std::unexpected(TargetingError::of(CK::EmptySchedule));
    // The schedule need not be sorted; the anchor sits at its earliest epoch.
    const time::ModifiedJulianDate first = *std::min_element(assembler.burn_epochs.begin(), assembler.burn_epochs.end());
    std::vector<time::ModifiedJulianDate> epochs = assembler.burn_epochs;
    // The arc covers every burn epoch and the arrival, which the to_inertial and find calls in
    // run_stage rely on.
    epochs.push_back(assembler.arrival_epoch);
    auto arc = ChiefArc::build(chief, std::move(epochs));
    if (!arc) return std::unexpected(arc.error());

    // A clone of the chaser is propagated to just before the earliest burn, and that Cartesian
    // state becomes the anchor's.
    bodies::Satellite anchor = chaser.clone();
    auto state = bodies::state_before_burn(anchor, first);
    if (!state) return std::unexpected(TargetingError::with_text(CK::TrialPropagationFailed, state.error().message()));
    ManeuverPlanCorrector corrector;
    corrector.anchor = std::move(anchor).with_cartesian_state(std::move(*state));
    corrector.assembler = std::move(assembler);
    corrector.chief_arc = std::move(*arc);
    corrector.initial_mass = chaser.wet_mass();
    corrector.limits = chaser.maneuver_limits;
    return corrector;
}

TargetingResult<ManeuverPlanCorrector> ManeuverPlanCorrector::with_thruster(const std::string& name) const {
    const auto found = std::find_if(anchor.thrusters.begin(), anchor.thrusters.end(),
                                    [&](const bodies::Thruster& t) { return t.id == name; });
    if (found == anchor.thrusters.end()) return std::unexpected(TargetingError::with_text(CK::UnknownThruster, name));
    ManeuverPlanCorrector copy = *this;
    copy.thruster = *found;
    return copy;
}

TargetingResult<ManeuverPlanCorrector::Stage> ManeuverPlanCorrector::run_stage(
    bodies::Satellite& trial, std::vector<Eigen::Vector3d> delta_vs,
    const std::optional<bodies::Thruster>& stage_thruster) const {
    const auto& burn_epochs = assembler.burn_epochs;
    // Impulses beyond the shorter of the two lists are ignored.
    const std::size_t count = std::min(burn_epochs.size(), delta_vs.size());
    std::vector<bodies::TrialBurn> burns(count);
    // Burns hold inertial vectors, so they are rebuilt from the RIC impulses after every update. A
    // thruster id is attached only when the stage names one.
    const auto rebuild = [&]() -> std::optional<TargetingError> {
        for (std::size_t i = 0; i < count; ++i) {
            const auto inertial = chief_arc.to_inertial(burn_epochs[i], vec(delta_vs[i]));
            if (!inertial)
                return TargetingError::with_text(CK::ChiefPropagationFailed, "the chief arc does not cover a burn epoch");
            burns[i] = {stage_thruster ? std::optional(stage_thruster->id) : std::nullopt, burn_epochs[i],
                        {inertial->x, inertial->y, inertial->z}};
        }
        return std::nullopt;
    };
    if (auto error = rebuild()) return std::unexpected(*error);
    // A zero budget fails before any flight, with an infinite ratio.
    if (maximum_iterations == 0)
        return std::unexpected(TargetingError::iteration_limit(0, std::numeric_limits<double>::infinity()));

    const auto chief_index = chief_arc.find(assembler.arrival_epoch);
    const auto& target = assembler.target;
    const double n = assembler.model.mean_motion;
    double previous = std::numeric_limits<double>::infinity();
    for (std::uint64_t iteration = 1;; ++iteration) {
        // Every flight restarts from the anchor, so successive iterations differ only in their
        // burns.
        trial.assign_state_from(anchor);
        auto flight = bodies::trial_flight(trial, burns, assembler.arrival_epoch, frames::ReferenceFrame::TEME, true);
        if (!flight) return std::unexpected(TargetingError::with_text(CK::TrialPropagationFailed, flight.error().message()));
        if (!chief_index)
            return std::unexpected(
                TargetingError::with_text(CK::ChiefPropagationFailed, "the chief arc does not cover the arrival epoch"));
        auto relative = flight->arrival_state.relative_to(chief_arc.states[*chief_index], frames::RelativeFrame::Rotating);
        if (!relative) return std::unexpected(TargetingError::with_text(CK::TrialPropagationFailed, relative.error().message()));

        const auto& p = relative->position;
        const auto& c = target.center;
        double ratio = ellipsoid_measure(p, c, target.position_tolerance);
        std::optional<elements::CartesianVector> velocity_residual;
        if (target.velocity) {
            double velocity_ratio = std::numeric_limits<double>::infinity();
            if (relative->velocity) {
                velocity_ratio = ellipsoid_measure(*relative->velocity, target.velocity->center, target.velocity->tolerance);
                velocity_residual = target.velocity->center - *relative->velocity;
            }
            // The ratio is the worse of the two measures, and a NaN on one side leaves the other.
            // A missing relative velocity makes the ratio infinite.
            if (std::isnan(ratio)) ratio = velocity_ratio;
            else if (!std::isnan(velocity_ratio)) ratio = std::max(ratio, velocity_ratio);
        }
        // On convergence the stage reports this flight's longest burn duration and the miss as
        // target minus achieved.
        if (ratio <= 1.0) {
            double longest = 0.0;
            for (const double d : flight->burn_durations) longest = std::max(longest, d);
            return Stage{std::move(delta_vs), iteration, c - p, velocity_residual, ratio, longest, flight->fuel_consumed};
        }
        // Each flight after the first must cut the ratio below 0.9 of the previous one. Example:
        // 5.0 then 4.6 stalls, since 4.6 is not below 4.5. A NaN ratio also stalls.
        if (!(ratio < DEFAULT_STALL_CONTRACTION * previous) && iteration > 1)
            return std::unexpected(TargetingError::stalled(iteration, ratio, previous));

        Eigen::VectorXd residual(static_cast<Eigen::Index>(target.constraint_count()));
        // The position miss stays in km here; the assembler applies the n scaling.
        residual.head<3>() = (c - p).to_eigen();
        if (target.velocity) {
            // Both velocities in the rotating convention at their own positions: v - w x rho.
            const auto& vc = target.velocity->center;
            const elements::CartesianVector v = relative->velocity.value_or(elements::CartesianVector{NAN, NAN, NAN});
            // The target velocity is converted at c and the flown one at p. Both therefore use the
            // rotating convention that the assembler's velocity rows expect.
            residual.tail<3>() = Eigen::Vector3d((vc.x + n * c.y) - (v.x + n * p.y), (vc.y - n * c.x) - (v.y - n * p.x),
                                                 vc.z - v.z);
        }
        // The Newton step reuses the closed-form Jacobian; only the right-hand side comes from the
        // measured miss.
        auto step = assembler.solve_with_residual(residual);
        if (!step) return std::unexpected(step.error());
        for (std::size_t i = 0; i < delta_vs.size() && i < step->delta_vs.size(); ++i) delta_vs[i] += step->delta_vs[i];
        if (auto error = rebuild()) return std::unexpected(*error);
        // The budget counts flights. With a budget of 12, a twelfth flight that has not converged
        // ends the stage, and the step just computed is dropped.
        if (iteration >= maximum_iterations) return std::unexpected(TargetingError::iteration_limit(maximum_iterations, ratio));
        previous = ratio;
    }
}

TargetingResult<ManeuverPlan> ManeuverPlanCorrector::correct() const {
    auto seed = assembler.solve();
    if (!seed) return std::unexpected(seed.error());
    const double n = assembler.model.mean_motion;
    // The floor and any unachievable axis are taken from the seed and recorded whatever the stages
    // produce.
    const auto seed_floor = AchievableErrorFloor::estimate(*seed, n, assembler.arrival_epoch, execution_fraction);
    const auto unachievable = seed_floor.find_unachievable_axis(assembler.target);

    // One trial satellite serves both stages; run_stage resets it to the anchor before each
    // flight.
    bodies::Satellite trial = anchor;
    std::vector<Eigen::Vector3d> impulses;
    for (const auto& dv : seed->delta_vs) impulses.push_back(dv.to_eigen());
    auto stage = run_stage(trial, std::move(impulses), std::nullopt);
    if (!stage) return std::unexpected(stage.error());
    std::uint64_t propagations = stage->iterations;
    bool finite = false;
    if (thruster) {
        // The finite stage starts from the impulsive stage's converged impulses.
        auto second = run_stage(trial, stage->delta_vs, thruster);
        if (!second) return std::unexpected(second.error());
        // truth_propagations sums both stages' flights, while iterations records only the last
        // stage's.
        propagations += second->iterations;
        stage = std::move(second);
        finite = true;
    }

    ManeuverPlan plan{assembler.burn_epochs, {}, std::string(ClohessyWiltshireModel::name), seed->determined, {}, {}};
    for (const auto& dv : stage->delta_vs) plan.delta_vs.push_back(vec(dv));
    ManeuverPlanCorrection record;
    record.stage = finite ? CorrectionStage::FINITE : CorrectionStage::IMPULSIVE;
    record.iterations = stage->iterations;
    record.truth_propagations = propagations;
    record.position_residual = stage->position_residual;
    record.velocity_residual = stage->velocity_residual;
    record.residual_ratio = stage->ratio;
    // Recomputed for the corrected plan, unlike the seed-based floor above.
    record.achievable_error = AchievableErrorFloor::estimate(plan, n, assembler.arrival_epoch, execution_fraction);
    record.unachievable_axis = unachievable;
    // This is the longest burn as a fraction of the orbital period 2π/n. Example: n = 0.0011 rad/s
    // and a 60 s burn give about 0.0105.
    record.burn_duration_fraction = finite ? stage->longest_burn * n / 6.283185307179586 : 0.0;
    record.fuel_consumed = finite ? stage->fuel : 0.0;
    plan.correction = std::move(record);
    if (limits) plan.feasibility = ManeuverPlanFeasibility::evaluate(plan, *limits, thruster, initial_mass);
    return plan;
}

}  // namespace tarvelo::propagation
