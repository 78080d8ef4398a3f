/*
 * Sums and counts a plan's impulses, ranks two plans under a maneuver objective, picks a report's
 * longest window and lists a plan set in one vector. compare_by_objective is built on
 * total_delta_v and burn_count. Every objective falls back to delta-v on ties, and so does an
 * enumerator value outside the four cases.
 */
#include "propagation/rpo/planner/rpo_plan.hpp"

#include <cmath>

#include "propagation/rpo/windows/scan_grid.hpp"

namespace tarvelo::propagation {
namespace {

double magnitude(const std::array<double, 3>& v) { return std::hypot(v[0], v[1], v[2]); }

std::strong_ordering delta_v_order(const RPOPlan& a, const RPOPlan& b) {
    return std::strong_order(a.total_delta_v(), b.total_delta_v());
}

double length_seconds(const RPOWindow& w) {
    const auto span = w.end_epoch.sub(w.start_epoch);
    // A span that cannot be formed gives NaN, which strong_order still ranks.
    return span ? seconds_of(*span) : std::nan("");
}

}  // namespace

std::optional<RPOWindow> RPOReport::longest_window() const {
    std::optional<RPOWindow> best;
    double best_length = 0.0;
    for (const RPOWindow& w : windows) {
        const double length = length_seconds(w);
        // An equal length counts as not less, so the later window of a tie wins.
        if (!best || std::strong_order(length, best_length) != std::strong_ordering::less) {
            best = w;
            best_length = length;
        }
    }
    return best;
}

double RPOPlan::total_delta_v() const {
    double geometry = 0.0;
    // Family and hop impulses are vectors with their own magnitude, while far-field burns carry a
    // plain array and use the local hypot helper.
    for (const auto& dv : family_delta_vs) geometry += dv.magnitude();
    for (const auto& dv : hop_delta_vs) geometry += dv.magnitude();
    double approach = 0.0;
    if (transfer)
        for (const auto& dv : transfer->delta_vs) approach += dv.magnitude();
    for (const auto& burn : far_field_burns) approach += magnitude(burn.delta_v);
    return geometry + approach;
}

std::uint64_t RPOPlan::burn_count() const {
    // The transfer is counted by its burn epochs, not its impulses, and an absent transfer adds
    // nothing.
    return far_field_burns.size() + (transfer ? transfer->burn_epochs.size() : 0) + family_delta_vs.size() +
           hop_delta_vs.size();
}

std::strong_ordering RPOPlan::compare_by_objective(ManeuverObjective objective, const RPOPlan& a, const RPOPlan& b) {
    using enum ManeuverObjective;
    switch (objective) {
        case MINIMUM_BURN_COUNT: {
            const auto first = a.burn_count() <=> b.burn_count();
            // Fewer burns ranks first, and equal counts fall back to the smaller delta-v.
            return first != 0 ? first : delta_v_order(a, b);
        }
        case MINIMUM_DELTA_V: {
            const auto first = delta_v_order(a, b);
            return first != 0 ? first : a.burn_count() <=> b.burn_count();
        }
        case MINIMUM_TIME: {
            const auto& ea = a.effect_completion();
            const auto& eb = b.effect_completion();
            // Under MINIMUM_TIME the earlier completion ranks first, and a plan with a completion
            // ranks before one without. When both are absent or equal the smaller delta-v decides.
            if (ea && eb && *ea != *eb) return *ea < *eb ? std::strong_ordering::less : std::strong_ordering::greater;
            if (ea.has_value() != eb.has_value())
                return ea ? std::strong_ordering::less : std::strong_ordering::greater;
            return delta_v_order(a, b);
        }
        case MAXIMUM_SUCCESS: {
            // The arguments are swapped so that the higher success probability ranks first.
            const auto first = std::strong_order(b.success_probability(), a.success_probability());
            return first != 0 ? first : delta_v_order(a, b);
        }
    }
    // Reached only for an enumerator value that none of the cases handle.
    return delta_v_order(a, b);
}

std::vector<RPOPlan> RPOPlanSet::plans() const {
    std::vector<RPOPlan> out;
    out.reserve(alternatives.size() + 1);
    // The best plan always comes first, then the alternatives in their stored order; the extra
    // reserved slot is for the best plan.
    out.push_back(best);
    out.insert(out.end(), alternatives.begin(), alternatives.end());
    return out;
}

}  // namespace tarvelo::propagation
