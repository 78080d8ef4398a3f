#pragma once
// Every way a solve ends without a plan set, each with the one line an operator reads, and the
// text of a crossing verdict that candidate rejections embed.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "propagation/rpo/families/family_judgement.hpp"
#include "propagation/targeting/targeting_error.hpp"

namespace tarvelo::propagation {

// The most states a planner arc may hold: the arc step is the caller's, so the count is checked
// before the propagator allocates it.
inline constexpr std::uint64_t MAXIMUM_ARC_SAMPLES = 1'000'000;

struct RPOPlanError {
    struct MissingCartesianState {
        std::string satellite;  // "the chaser" or "the target"
    };
    struct NoHorizon {
        double seconds = 0.0;  // deadline - earliest start
    };
    struct NoReachableFamily {};
    struct NoFarFieldComposition {};
    struct NoFeasiblePlan {
        std::vector<std::pair<RelativeOrbitFamily, std::string>> rejections;
    };
    struct PropagationFailed {
        std::string text;
    };
    // A caller-given arc step that would sample the target's arc past MAXIMUM_ARC_SAMPLES.
    struct ArcStepTooFine {
        double step_seconds = 0.0;
        double samples = 0.0;
    };
    using Value = std::variant<TargetingError, MissingCartesianState, NoHorizon, NoReachableFamily,
                               NoFarFieldComposition, NoFeasiblePlan, PropagationFailed, ArcStepTooFine>;
    Value value;

    // A propagation failure as the planner reports it, by its own text.
    [[nodiscard]] static RPOPlanError from_display(std::string text) { return {PropagationFailed{std::move(text)}}; }
    [[nodiscard]] std::string text() const;
    // Whether Python raises ValueError (else RuntimeError).
    [[nodiscard]] bool is_value_error() const;
};

// "{family} rejected: it {what it crosses}".
[[nodiscard]] std::string family_rejection_text(const FamilyRejection& rejection);

}  // namespace tarvelo::propagation
