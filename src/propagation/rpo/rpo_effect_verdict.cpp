#include "propagation/rpo/rpo_effect_verdict.hpp"

namespace tarvelo::propagation {

std::string RPOEffectVerdict::text() const {
    if (is_satisfied()) return "effect achieved";
    std::string out = "effect not achieved: ";
    bool first = true;
    auto add = [&](bool held, const char* failure) {
        if (held) return;
        if (!first) out += "; ";
        out += failure;
        first = false;
    };
    add(window_satisfied, "no condition window of the required length");
    add(visits_satisfied, "not every waypoint was visited");
    add(deadline_satisfied, "completion falls after the deadline");
    add(success_floor_satisfied, "success probability below the floor");
    return out;
}

}  // namespace tarvelo::propagation
