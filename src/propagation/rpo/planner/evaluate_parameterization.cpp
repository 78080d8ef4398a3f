/*
 * Turns one family parameterization at one insertion epoch into a scored plan, or into a rejection
 * tagged with the stage it reached. The steps run in a fixed order: solve the closed-form
 * geometry, check that it ends by the deadline, classify its stays to pick the governing phase,
 * and judge the insertion against that phase's gates. Next it covers the waypoints, which may swap
 * in a hop trajectory, finds condition windows on the scored trajectory, plans the transfer and
 * assesses the effect. The plan and its report are filled in only after every step has passed.
 */
#include "propagation/rpo/planner/evaluate_parameterization.hpp"

#include <cassert>
#include <numbers>

#include <fmt/format.h>

#include "propagation/rpo/families/family_judgement.hpp"
#include "propagation/rpo/planner/rpo_phase_classifier.hpp"
#include "propagation/rpo/planner/rpo_plan_error.hpp"
#include "propagation/rpo/planner/waypoint_coverage.hpp"
#include "propagation/rpo/success/effect_assessment.hpp"
#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {
namespace {

using Rejection = std::unexpected<ParameterizationRejection>;

Rejection reject(std::uint8_t stage, std::string reason) {
    return Rejection(ParameterizationRejection{stage, std::move(reason)});
}

RelativeOrbitFamily family_of(const FamilyParameters& parameters) {
    // The family is read from the variant's active index, so the order of alternatives in
    // FamilyParameters must match the enumerators of RelativeOrbitFamily.
    return static_cast<RelativeOrbitFamily>(parameters.index());
}

void split(std::span<const RelativeBurn> burns, std::vector<time::ModifiedJulianDate>& epochs,
           std::vector<elements::CartesianVector>& delta_vs) {
    // Appends rather than replaces; each burn adds one epoch and one delta-v at matching indices.
    for (const auto& [epoch, dv] : burns) {
        epochs.push_back(epoch);
        delta_vs.push_back(dv);
    }
}

}  // namespace

std::vector<RelativeBurn> family_impulses(const FamilyInsertion& insertion) {
    const ClosedFormTrajectory& trajectory = insertion.trajectory;
    const auto boundaries = trajectory.segment_boundaries();
    const auto& states = trajectory.segment_states();
    std::vector<RelativeBurn> impulses;
    // Only interior boundaries carry impulses, and k is also bounded by the state count; with
    // boundaries t0..t3 and three segment states, impulses come at t1 and t2.
    for (std::size_t k = 1; k + 1 < boundaries.size() && k < states.size(); ++k) {
        // The arrival velocity comes from evaluating the previous segment at the boundary; the
        // impulse is the new segment's starting velocity minus it.
        const auto arrival = trajectory.get_relative_state(k - 1, boundaries[k]);
        // A boundary missing the arrival state or either velocity is skipped, not reported as a
        // zero burn.
        if (!arrival || !arrival->velocity || !states[k].velocity) continue;
        const auto& after = *states[k].velocity;
        const auto& before = *arrival->velocity;
        impulses.emplace_back(boundaries[k], elements::CartesianVector{after.x - before.x, after.y - before.y,
                                                                       after.z - before.z});
    }
    return impulses;
}

std::expected<RPOPlan, ParameterizationRejection> evaluate_parameterization(
    const RPOProfile& profile, const time::TimeSpan& scan_step, const FamilyParameters& parameters,
    const time::ModifiedJulianDate& insertion_epoch, const RPOPlannerContext& context) {
    const double n = context.mean_motion;
    const elements::Ephemeris& chief = *context.target_arc;

    const auto insertion = insert(parameters, n, insertion_epoch);
    if (!insertion) return reject(0, fmt::format("the geometry does not solve: {}", insertion.error().message()));
    const auto boundaries = insertion->trajectory.segment_boundaries();
    // Without at least a start and an end boundary there is no end epoch to test against the
    // deadline.
    if (boundaries.size() < 2) return reject(0, "the geometry spans no time");
    const time::ModifiedJulianDate end = boundaries.back();
    // The message gives both spans in hours; an elapsed time that cannot be computed prints as NaN
    // instead of failing the call.
    if (end > context.deadline)
        return reject(1, fmt::format("the geometry needs {:.1f} h and the deadline leaves {:.1f} h",
                                     eop::elapsed_seconds(end, insertion_epoch).value_or(std::nan("")) / 3600.0,
                                     eop::elapsed_seconds(context.deadline, insertion_epoch).value_or(std::nan("")) / 3600.0));

    // The classifier takes the relative period 2 pi / n; e.g. n = 7.29e-5 rad/s gives about 86,190
    // s.
    const RPOPhaseClassifier classifier{profile.range_boundary, 2.0 * std::numbers::pi / n, profile.dwell_ratio};
    const auto stays = classifier.classify(insertion->trajectory, chief, scan_step);
    const auto stay = governing_stay(stays);
    if (!stay)
        return reject(2, fmt::format("the geometry never comes inside the {:.1f} km range boundary",
                                     profile.range_boundary));
    const bool phase = stay->is_proximity_operations;
    const RPOConstraints& governing = profile.get_governing_constraints(phase);
    const RPOConstraints& other = profile.get_governing_constraints(!phase);
    const RPOConstraints defaults;
    // Rejects when only the other phase is gated, since the governing set is all defaults; when
    // both sets are defaults the geometry passes on.
    if (governing == defaults && !(other == defaults))
        return reject(3, fmt::format("the geometry's dwell classifies it as {}, but the profile gates only the {} "
                                     "phase, so no stated gate would judge it",
                                     phase_name(phase), phase_name(!phase)));
    // A value back from judge_insertion is a forbidden crossing, and its text leads the rejection.
    if (const auto crossing = judge_insertion(*insertion, governing, scan_step))
        return reject(3, fmt::format("{}, which the {} gate set forbids", family_rejection_text(*crossing),
                                     phase_name(phase)));

    auto coverage = cover_waypoints({profile, *insertion, phase, scan_step, context});
    if (!coverage) return std::unexpected(std::move(coverage.error()));
    // When coverage produced a hop trajectory, the windows, phase and gates all follow it instead
    // of the insertion geometry.
    const ClosedFormTrajectory& scored =
        coverage->hop_trajectory ? *coverage->hop_trajectory : insertion->trajectory;
    const bool scored_phase = coverage->is_proximity_operations;
    const RPOConstraints& gates = coverage->governing_constraints;

    auto windows = find_condition_windows(scored, chief, gates, scan_step);
    if (windows.empty())
        return reject(5, fmt::format("no epoch on the geometry satisfies the {} gate set", phase_name(scored_phase)));
    auto transfer = insertion->plan_transfer(context.transfer_context());
    if (!transfer) return reject(6, "the transfer into the geometry cannot be steered from the plan's own start");
    // The family's boundary impulses are counted only when the insertion trajectory is the one
    // scored; a hop brings its own impulses.
    const auto geometry_impulses = coverage->hop_trajectory ? std::vector<RelativeBurn>{} : family_impulses(*insertion);

    assert(!insertion->trajectory.segment_states().empty() && "a family insertion always has a first segment");
    const auto assessment = assess_effect({profile, scan_step, context.target_arc, context.earliest_start, n, scored,
                                           transfer->burn_epochs, transfer->delta_vs, geometry_impulses,
                                           coverage->hop_impulses, windows, coverage->visits, gates});
    if (!assessment.verdict.is_satisfied()) return reject(7, assessment.verdict.text());

    RPOPlan plan;
    plan.family = family_of(parameters);
    plan.insertion_state = insertion->insertion_state();
    plan.transfer = std::move(*transfer);
    split(geometry_impulses, plan.family_burn_epochs, plan.family_delta_vs);
    split(coverage->hop_impulses, plan.hop_burn_epochs, plan.hop_delta_vs);
    // Far-field burns and the handoff are copied only when the context carries a far-field
    // composition.
    if (context.far_field) {
        for (const auto& burn : context.far_field->leg.get_trial_burns()) plan.far_field_burns.push_back(burn);
        plan.handoff = context.far_field->handoff;
    }
    RPOReport& report = plan.report;
    report.family = plan.family;
    report.is_proximity_operations = scored_phase;
    report.windows = std::move(windows);
    report.visits = std::move(coverage->visits);
    report.visit_order = std::move(coverage->visit_order);
    report.gate_margins = assessment.success.gates;
    report.success_probability = assessment.success.probability;
    report.effect_completion = assessment.effect_completion;
    report.verdict = assessment.verdict;
    return plan;
}

}  // namespace tarvelo::propagation
