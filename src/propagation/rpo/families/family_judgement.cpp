/*
 * Prunes relative-orbit families against the v-bar and r-bar crossing permissions.
 * reachable_families decides from the permissions alone. judge_insertion samples one solved
 * trajectory at the given step and reports which forbidden axis it touches.
 */
#include "propagation/rpo/families/family_judgement.hpp"

#include "propagation/rpo/windows/axis_crossings.hpp"

namespace tarvelo::propagation {

std::vector<RelativeOrbitFamily> reachable_families(bool allow_v_bar, bool allow_r_bar) {
    using enum RelativeOrbitFamily;
    // The returned order follows the enum roster, and each subset keeps that order.
    if (allow_v_bar && allow_r_bar) return {NMC, FMC, PERCH, DRIFT};
    if (allow_v_bar) return {NMC, PERCH};
    if (allow_r_bar) return {DRIFT};
    return {};
}

std::optional<FamilyRejection> judge_insertion(const FamilyInsertion& insertion, const RPOConstraints& constraints,
                                               const time::TimeSpan& step) {
    const bool v_bar = constraints.allow_v_bar_crossing;
    const bool r_bar = constraints.allow_r_bar_crossing;
    const auto& trajectory = insertion.trajectory;
    FamilyRejection rejection{insertion.family, false, false};
    // When both crossings are allowed, nothing is sampled and no rejection is possible.
    if (v_bar && r_bar) return std::nullopt;
    if (v_bar) {
        // With only the v-bar allowed, the r-bar (in-track zero) is tested on the IN_TRACK
        // component.
        rejection.violates_r_bar = requires_crossing_permission(trajectory, AxisComponent::IN_TRACK, step);
    } else if (r_bar) {
        rejection.violates_v_bar = requires_crossing_permission(trajectory, AxisComponent::RADIAL, step);
    } else {
        // When both are forbidden, one call tests both axes.
        const CrossingRequirements both = requires_crossing_permissions(trajectory, step);
        rejection.violates_v_bar = both.radial;
        rejection.violates_r_bar = both.in_track;
    }
    if (!rejection.violates_v_bar && !rejection.violates_r_bar) return std::nullopt;
    return rejection;
}

}  // namespace tarvelo::propagation
