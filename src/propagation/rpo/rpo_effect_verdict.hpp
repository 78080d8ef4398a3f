#pragma once
// Which of an effect's four requirements a plan met. A verdict, not a refusal: it keeps the half
// an operator can act on.
#include <string>

namespace tarvelo::propagation {

struct RPOEffectVerdict {
    bool window_satisfied = false;        // a condition window of at least minimum_duration
    bool visits_satisfied = false;        // every waypoint visited for its own dwell
    bool deadline_satisfied = false;      // every requirement completed by the deadline
    bool success_floor_satisfied = false;  // the success probability cleared the floor

    [[nodiscard]] bool is_satisfied() const {
        return window_satisfied && visits_satisfied && deadline_satisfied && success_floor_satisfied;
    }
    // "effect achieved", or "effect not achieved: " and the failed requirements in flag order.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const RPOEffectVerdict&, const RPOEffectVerdict&) = default;
};

}  // namespace tarvelo::propagation
