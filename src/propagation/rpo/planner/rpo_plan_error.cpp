/*
 * Turns each way a solve can fail into the one line an operator reads, and decides which Python
 * exception that failure raises. text visits the error variant with one lambda per alternative.
 * For a targeting error it returns that error's own message, and it lists family rejections in the
 * order they were given. is_value_error sorts the alternatives into ValueError or RuntimeError.
 * family_rejection_text phrases a family's crossing verdict from its two violation flags.
 */
#include "propagation/rpo/planner/rpo_plan_error.hpp"

#include <fmt/format.h>

namespace tarvelo::propagation {
namespace {

// Merges the lambdas into one visitor, so std::visit picks a lambda by the alternative's type; an
// alternative with no lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string RPOPlanError::text() const {
    return std::visit(
        Overloaded{
            [](const TargetingError& e) { return e.message(); },
            [](const MissingCartesianState& e) {
                return fmt::format("{} carries no Cartesian state to plan from", e.satellite);
            },
            [](const NoHorizon& e) {
                return fmt::format(
                    "the deadline leaves no horizon: {} s from the earliest start; a profile's deadline must be "
                    "after the epoch planning may begin",
                    e.seconds);
            },
            [](const NoReachableFamily&) {
                return std::string(
                    "no relative-orbit family is reachable: both crossing permissions are withdrawn, and every "
                    "natural geometry crosses or occupies one axis or the other");
            },
            [](const NoFarFieldComposition&) {
                return std::string(
                    "no far-field composition satisfies the phasing constraints continuously from Lambert departure "
                    "through the drift-coast handoff");
            },
            [](const NoFeasiblePlan& e) {
                // Joins the rejections with "; " in their given order. Two entries give "no
                // feasible plan: A: r1; B: r2", and no entries give "no feasible plan: " with
                // nothing after it.
                std::string pieces;
                for (const auto& [family, reason] : e.rejections) {
                    if (!pieces.empty()) pieces += "; ";
                    pieces += fmt::format("{}: {}", to_string(family), reason);
                }
                return "no feasible plan: " + pieces;
            },
            [](const PropagationFailed& e) { return fmt::format("propagation failed: {}", e.text); },
            [](const ArcStepTooFine& e) {
                // The sample count is the double that the planner computed, and it is printed as a
                // double.
                return fmt::format(
                    "arc_step {} s is too fine: the target's arc to the deadline would hold {} states, more than {}; "
                    "widen the step",
                    e.step_seconds, e.samples, MAXIMUM_ARC_SAMPLES);
            },
        },
        value);
}

bool RPOPlanError::is_value_error() const {
    // A targeting error raises ValueError unless it reports a runtime failure.
    if (const auto* targeting = std::get_if<TargetingError>(&value)) return !targeting->is_runtime_failure();
    // Only NoFeasiblePlan and PropagationFailed raise RuntimeError. MissingCartesianState,
    // NoHorizon, NoReachableFamily, NoFarFieldComposition and ArcStepTooFine raise ValueError.
    return !std::holds_alternative<NoFeasiblePlan>(value) && !std::holds_alternative<PropagationFailed>(value);
}

std::string family_rejection_text(const FamilyRejection& rejection) {
    // The two flags give four phrasings; when neither flag is set, the rejection is stated as
    // having no crossing violation.
    const char* what = rejection.violates_v_bar
                           ? (rejection.violates_r_bar ? "crosses or occupies both the v-bar and the r-bar"
                                                       : "crosses or occupies the v-bar")
                           : (rejection.violates_r_bar ? "crosses or occupies the r-bar"
                                                       : "was excluded without a crossing violation");
    return fmt::format("{} rejected: it {}", to_string(rejection.family), what);
}

}  // namespace tarvelo::propagation
