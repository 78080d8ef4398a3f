/*
 * Builds the context for planning and then solves for a ranked plan set. build_context requires
 * Cartesian states for both satellites and fixes the earliest start. It propagates the target's
 * arc and takes its mean motion, then forms the chaser's relative state. When the chaser lies
 * outside the handoff envelope, it moves the start to the far field's handoff. solve keeps the
 * families that either gate set's crossing permissions reach and evaluates each family's grid at
 * insertion epochs set at fractions of a period. It keeps each family's best plan under the
 * objective, refines it for time when that is the objective, ranks the survivors and optionally
 * verifies them on truth. One context is read by every evaluation.
 */
#include "propagation/rpo/planner/rpo_planner.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "propagation/rpo/families/family_judgement.hpp"
#include "propagation/rpo/planner/evaluate_parameterization.hpp"
#include "propagation/rpo/planner/far_field_composition.hpp"
#include "propagation/rpo/planner/family_parameter_grid.hpp"
#include "propagation/rpo/planner/truth_verification.hpp"
#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {
namespace {

// Families are searched in this order. The order of the rejections follows it, and so do ties
// under the stable sort.
constexpr RelativeOrbitFamily kRoster[] = {RelativeOrbitFamily::NMC, RelativeOrbitFamily::FMC,
                                           RelativeOrbitFamily::PERCH, RelativeOrbitFamily::DRIFT};
// Insertion epochs sit a quarter, a half and three quarters of a period after the earliest start,
// and any not before the horizon is dropped. With a 5400 s period and a 3000 s horizon, only 1350
// s and 2700 s remain.
constexpr double kInsertionFractions[] = {0.25, 0.5, 0.75};
// The lower end of the time bisection; for a 5400 s period it sits 540 s after the plan start.
constexpr double kRefinementFloor = 0.1;     // of a period after the plan start
// The tolerance used to recognise which grid entry produced the best plan's insertion.
constexpr double kRefinementMatch = 1e-6;    // km, km/s
constexpr const char* kNothingFits = "no parameterization in the search grid fits inside the deadline";

RPOPlanError targeting(TargetingError e) { return {std::move(e)}; }

// The mean motion of the state's osculating semi-major axis; an unbound orbit gives -2E/mu, which
// the mean-motion check refuses by its value.
double mean_motion_of(const elements::CartesianState& state) {
    // The velocity is dereferenced here; build_context returns an error when velocity is absent,
    // before it calls this.
    const auto& r = state.position;
    const auto& v = *state.velocity;
    // The specific orbital energy, v²/2 − mu/r.
    const double energy = (v.x * v.x + v.y * v.y + v.z * v.z) / 2.0 - PLANNER_MU / std::hypot(r.x, r.y, r.z);
    // The negated test also sends a NaN energy here, and zero energy gives zero.
    if (!(energy < 0.0)) return -2.0 * energy / PLANNER_MU;
    const double a = -PLANNER_MU / (2.0 * energy);
    return std::sqrt(PLANNER_MU / (a * a * a));
}

bool within(const elements::CartesianVector& a, const elements::CartesianVector& b, double tolerance) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) < tolerance;
}

bool same_insertion(const elements::CartesianState& a, const elements::CartesianState& b) {
    // A state without a velocity never matches, whatever its position.
    return within(a.position, b.position, kRefinementMatch) && a.velocity && b.velocity &&
           within(*a.velocity, *b.velocity, kRefinementMatch);
}

struct FamilySearch {
    std::optional<RPOPlan> best;
    // A success replaces the best only when strictly better, so among equal plans the first one
    // offered stays.
    std::optional<ParameterizationRejection> rejection;  // the highest stage, the first on a tie

    void offer(std::expected<RPOPlan, ParameterizationRejection> outcome, ManeuverObjective objective) {
        if (outcome) {
            if (!best || RPOPlan::compare_by_objective(objective, *outcome, *best) < 0) best = std::move(*outcome);
        } else if (!rejection || outcome.error().stage > rejection->stage) {
            rejection = std::move(outcome.error());
        }
    }
};

}  // namespace

RPOPlanResult<std::shared_ptr<const elements::Ephemeris>> RPOPlanner::propagate_arc(
    const time::TimeSpan& step, const bodies::Satellite& satellite, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end) {
    const double step_seconds = seconds_of(step);
    // The count covers both end states plus the extra step taken past the end. A 3600 s span at a
    // 60 s step gives 62.
    const double samples = eop::elapsed_seconds(end, start).value_or(std::nan("")) / step_seconds + 2.0;
    // The negated tests also refuse a NaN span and a zero, negative or NaN step, before any
    // allocation is made.
    if (!(step_seconds > 0.0) || !(samples <= static_cast<double>(MAXIMUM_ARC_SAMPLES)))
        return std::unexpected(RPOPlanError{RPOPlanError::ArcStepTooFine{step_seconds, samples}});
    // Caching runs on a copy of the satellite.
    bodies::Satellite clone = satellite.clone();
    // The arc runs one step past its end so that the deadline itself lies within it.
    auto arc = clone.cache_ephemeris(start, end.add_span(step), step, frames::ReferenceFrame::TEME);
    if (!arc) return std::unexpected(RPOPlanError::from_display(arc.error().message()));
    return std::make_shared<const elements::Ephemeris>(**arc);
}

RPOPlanResult<RPOPlannerContext> RPOPlanner::build_context() const {
    if (!chaser.cartesian_state)
        return std::unexpected(RPOPlanError{RPOPlanError::MissingCartesianState{"the chaser"}});
    if (!target.cartesian_state)
        return std::unexpected(RPOPlanError{RPOPlanError::MissingCartesianState{"the target"}});
    // The later of the two state epochs is passed to the profile, so planning cannot begin before
    // either state is known.
    const auto start = profile.get_earliest_start(std::max(chaser.cartesian_state->epoch, target.cartesian_state->epoch));
    const auto horizon = span_seconds(profile.deadline, start);
    if (!horizon) return std::unexpected(targeting(horizon.error()));
    // The negated test refuses a zero, negative or NaN horizon.
    if (!(*horizon > 0.0)) return std::unexpected(RPOPlanError{RPOPlanError::NoHorizon{*horizon}});

    auto target_arc = propagate_arc(arc_step, target, start, profile.deadline);
    if (!target_arc) return std::unexpected(target_arc.error());
    const auto target_state = (*target_arc)->get_state_at_epoch(start);
    if (!target_state) return std::unexpected(RPOPlanError::from_display("the target arc does not cover its own start"));
    if (!target_state->velocity)
        return std::unexpected(targeting(TargetingError::of(TargetingErrorKind::MissingVelocity)));
    const double n = mean_motion_of(*target_state);
    // The model is built only to check n, and it is then discarded. An unbound orbit's value is
    // refused here.
    if (const auto model = ClohessyWiltshireModel::create(n); !model) return std::unexpected(targeting(model.error()));

    // The chaser is read in the target state's frame, so the relative state comes from two states
    // in the same frame.
    const auto chaser_state = chaser.clone().get_state_at_epoch(start, target_state->reference_frame);
    if (!chaser_state) return std::unexpected(RPOPlanError::from_display(chaser_state.error().message()));
    const auto handoff = Handoff::create(*target_state, *chaser_state);
    if (!handoff) return std::unexpected(targeting(handoff.error()));
    RPOPlannerContext context{profile.deadline, start, *target_arc, n, handoff->relative_state, std::nullopt};
    // Inside the envelope the near field starts at the plan start from the current relative state,
    // with no far field.
    if (handoff->is_within_envelope(DEFAULT_HANDOFF_SEPARATION_RATIO)) return context;

    // Outside the neighbourhood the near field starts where the far field hands over.
    auto far = plan_far_field(*this, **target_arc, start, profile.deadline, n);
    if (!far) return std::unexpected(far.error());
    // The far field's handoff epoch and relative state replace the start and the relative state,
    // so every later evaluation begins at the handoff.
    context.earliest_start = far->handoff.epoch;
    context.chaser_relative_state = far->handoff.relative_state;
    context.far_field = RPOFarField{far->leg, far->desired_arrival, far->drift_coast, far->handoff};
    return context;
}

RPOPlanResult<RPOPlanSet> RPOPlanner::solve() const {
    auto built = build_context();
    if (!built) return std::unexpected(built.error());
    const RPOPlannerContext& context = *built;
    const double period = 2.0 * std::numbers::pi / context.mean_motion;
    // The horizon is measured from the context's start, which may be the later far-field handoff
    // rather than the plan start.
    const double horizon = eop::elapsed_seconds(context.deadline, context.earliest_start).value_or(std::nan(""));

    const RPOConstraints& rendezvous = profile.rendezvous_constraints;
    const RPOConstraints& proximity = profile.proximity_operations_constraints;
    const auto by_rendezvous = reachable_families(rendezvous.allow_v_bar_crossing, rendezvous.allow_r_bar_crossing);
    const auto by_proximity = reachable_families(proximity.allow_v_bar_crossing, proximity.allow_r_bar_crossing);
    std::vector<RPOFamilyRejection> rejections;
    std::vector<RelativeOrbitFamily> searched;
    for (const RelativeOrbitFamily family : kRoster) {
        // A family is searched when either gate set reaches it; it is rejected only when both
        // exclude it.
        if (std::ranges::find(by_rendezvous, family) != by_rendezvous.end() ||
            std::ranges::find(by_proximity, family) != by_proximity.end())
            searched.push_back(family);
        else
            rejections.push_back({family, "excluded by the crossing permissions of both the rendezvous and the "
                                          "proximity-operations gate sets"});
    }
    if (searched.empty()) return std::unexpected(RPOPlanError{RPOPlanError::NoReachableFamily{}});

    std::vector<time::ModifiedJulianDate> epochs;
    for (const double f : kInsertionFractions)
        if (f * period < horizon) epochs.push_back(add_seconds(context.earliest_start, f * period));

    std::vector<RPOPlan> bests;
    for (const RelativeOrbitFamily family : searched) {
        FamilySearch search;
        const auto grid = family_parameter_grid(family, profile, context);
        for (const auto& epoch : epochs)
            for (const auto& parameters : grid)
                search.offer(evaluate_parameterization(profile, scan_step, parameters, epoch, context), objective);
        if (!search.best) {
            // When nothing was offered at all, the reason is kNothingFits. That happens when no
            // epoch fits or the grid is empty.
            rejections.push_back({family, search.rejection ? search.rejection->reason : kNothingFits});
            continue;
        }
        if (objective == ManeuverObjective::MINIMUM_TIME) refine_for_time(grid, context, *search.best);
        bests.push_back(std::move(*search.best));
    }
    // The stable sort keeps roster order among plans that tie under the objective.
    std::ranges::stable_sort(bests, [&](const RPOPlan& a, const RPOPlan& b) {
        return RPOPlan::compare_by_objective(objective, a, b) < 0;
    });
    // The rejections carry both the crossing exclusions and the search failures, in roster order.
    if (bests.empty()) {
        RPOPlanError::NoFeasiblePlan failure;
        for (const auto& r : rejections) failure.rejections.emplace_back(r.family, r.reason);
        return std::unexpected(RPOPlanError{std::move(failure)});
    }
    // Verification runs after the ranking, so it does not reorder the set.
    if (truth_verification)
        for (RPOPlan& plan : bests) verify_with_truth(*this, plan, context);
    RPOPlanSet set{std::move(bests.front()), {}, std::move(rejections)};
    // Every remaining best moves into the alternatives, keeping the ranking order.
    set.alternatives.assign(std::make_move_iterator(bests.begin() + 1), std::make_move_iterator(bests.end()));
    return set;
}

void RPOPlanner::refine_for_time(const std::vector<FamilyParameters>& grid, const RPOPlannerContext& context,
                                 RPOPlan& best) const {
    // The best plan's insertion epoch bounds the bisection from above.
    const time::ModifiedJulianDate upper_start = best.insertion_state.epoch;
    const FamilyParameters* match = nullptr;
    // Re-inserts each grid entry at that epoch to find the one that produced the best plan. When
    // none matches within the tolerance, no refinement is made.
    for (const auto& parameters : grid) {
        const auto insertion = insert(parameters, context.mean_motion, upper_start);
        if (insertion && same_insertion(insertion->insertion_state(), best.insertion_state)) {
            match = &parameters;
            break;
        }
    }
    if (!match) return;
    const double period = 2.0 * std::numbers::pi / context.mean_motion;
    time::ModifiedJulianDate lower = add_seconds(context.earliest_start, kRefinementFloor * period);
    time::ModifiedJulianDate upper = upper_start;
    // Each step halves the interval, and the loop stops early once the gap is 1 s or less.
    for (std::uint64_t step = 0; step < DEFAULT_TIME_BISECTION_STEPS; ++step) {
        const double gap = eop::elapsed_seconds(upper, lower).value_or(std::nan(""));
        if (!(gap > 1.0)) break;
        const auto middle = add_seconds(lower, gap / 2.0);
        auto outcome = evaluate_parameterization(profile, scan_step, *match, middle, context);
        // A failed or later middle raises the lower bound, while a middle that is no worse becomes
        // the new best and lowers the upper bound. With a 540 s floor and a 2700 s upper bound,
        // the first middle is at 1620 s.
        if (!outcome || RPOPlan::compare_by_objective(ManeuverObjective::MINIMUM_TIME, *outcome, best) > 0) {
            lower = middle;
        } else {
            best = std::move(*outcome);
            upper = middle;
        }
    }
}

}  // namespace tarvelo::propagation
