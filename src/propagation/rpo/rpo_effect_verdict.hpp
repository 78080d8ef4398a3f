#pragma once
// Which of an effect's four requirements a plan met, and whether its verified flight held the
// keep-out sphere. A verdict, not a refusal: it keeps the half an operator can act on.
#include <optional>
#include <string>

#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// Where a flown plan comes closest to the target inside its keep-out sphere.
struct KeepOutEntry {
    time::ModifiedJulianDate epoch;
    double range = 0.0;   // km, flown
    double radius = 0.0;  // km, the governing gate set's minimum_range

    friend bool operator==(const KeepOutEntry&, const KeepOutEntry&) = default;
};

struct RPOEffectVerdict {
    bool window_satisfied = false;        // a condition window of at least minimum_duration
    bool visits_satisfied = false;        // every waypoint visited for its own dwell
    bool deadline_satisfied = false;      // every requirement completed by the deadline
    bool success_floor_satisfied = false;  // the success probability cleared the floor
    // Set by truth verification when the flown chaser enters the keep-out anywhere, between
    // windows and visits too; the closed-form checks judge only inside them.
    std::optional<KeepOutEntry> keep_out_entry{};

    [[nodiscard]] bool is_satisfied() const {
        return window_satisfied && visits_satisfied && deadline_satisfied && success_floor_satisfied &&
               !keep_out_entry;
    }
    // "effect achieved", or "effect not achieved: " and the failed requirements in flag order,
    // then the keep-out entry.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const RPOEffectVerdict&, const RPOEffectVerdict&) = default;
};

}  // namespace tarvelo::propagation
