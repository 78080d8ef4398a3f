/*
 * Builds the verdict's readable summary. It gives one fixed phrase when is_satisfied holds.
 * Otherwise it lists each failed requirement, separated by semicolons, then the keep-out entry
 * when one is set.
 */
#include "propagation/rpo/rpo_effect_verdict.hpp"

#include <string_view>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::propagation {

std::string RPOEffectVerdict::text() const {
    if (is_satisfied()) return "effect achieved";
    std::string out = "effect not achieved: ";
    bool first = true;
    // Appends a failure only when its requirement did not hold. The first appended failure has no
    // separator and every later one is preceded by "; ".
    auto add = [&](bool held, std::string_view failure) {
        if (held) return;
        if (!first) out += "; ";
        out += failure;
        first = false;
    };
    add(window_satisfied, "no condition window of the required length");
    add(visits_satisfied, "not every waypoint was visited");
    add(deadline_satisfied, "completion falls after the deadline");
    add(success_floor_satisfied, "success probability below the floor");
    // A present keep-out entry is always a failure, so it goes through add with held false. The
    // range is printed to three decimals, the radius through text::plain and the epoch as ISO
    // text.
    if (keep_out_entry)
        add(false, fmt::format("the flown chaser enters the {} km keep-out, {:.3f} km from the target at {}",
                               text::plain(keep_out_entry->radius), keep_out_entry->range,
                               keep_out_entry->epoch.to_iso()));
    return out;
}

}  // namespace tarvelo::propagation
