#pragma once
// The judgement of one candidate geometry: its requirements (the first long-enough condition
// window, then every visit), its success model and probability, when its effect completes, and
// which of the four requirements it met. It never fails: every shortfall is a flag of the
// verdict, an absent completion or a zero probability. The planner wraps the result in its plan
// and report records.
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "propagation/rpo/rpo_effect_verdict.hpp"
#include "propagation/rpo/rpo_profile.hpp"
#include "propagation/rpo/success/rpo_success_model.hpp"

namespace tarvelo::propagation {

struct EffectAssessmentInput {
    const RPOProfile& profile;  // sigmas, execution fraction, floor, waypoint count, deadline
    time::TimeSpan scan_step;
    std::shared_ptr<const elements::Ephemeris> chief;  // the target's arc
    time::ModifiedJulianDate plan_start;               // the success model's reference epoch
    double mean_motion;                                 // [rad/s]
    const ClosedFormTrajectory& trajectory;             // the geometry's, or the hop tour's
    std::span<const time::ModifiedJulianDate> transfer_burn_epochs;
    std::span<const elements::CartesianVector> transfer_delta_vs;  // paired with the epochs, to the shorter list
    std::span<const RelativeBurn> family_impulses;
    std::span<const RelativeBurn> hop_impulses;
    std::span<const RPOWindow> windows;
    std::span<const WaypointVisit> visits;
    const RPOConstraints& governing_constraints;
};

struct EffectAssessment {
    std::vector<RPORequirement> requirements;
    RPOSuccess success;
    std::optional<time::ModifiedJulianDate> effect_completion;
    RPOEffectVerdict verdict;
};

[[nodiscard]] EffectAssessment assess_effect(const EffectAssessmentInput& input);

}  // namespace tarvelo::propagation
