#pragma once
// Pruning of relative-orbit families by the two crossing permissions of a gate set: coarsely
// from the permissions alone, then finely on one solved insertion's actual geometry.
#include <optional>
#include <vector>

#include "propagation/rpo/families/family_insertion.hpp"
#include "propagation/rpo/windows/rpo_constraints.hpp"

namespace tarvelo::propagation {

// A verdict, not an error: the family and each prohibition its geometry violates.
struct FamilyRejection {
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;
    bool violates_v_bar = false;  // crosses or occupies the v-bar (radial zero) while forbidden
    bool violates_r_bar = false;  // the same for the r-bar (in-track zero)

    friend bool operator==(const FamilyRejection&, const FamilyRejection&) = default;
};

// The families worth parameterising under the permissions, in roster order; empty when both
// are withdrawn (every natural geometry crosses or occupies one axis).
[[nodiscard]] std::vector<RelativeOrbitFamily> reachable_families(bool allow_v_bar_crossing,
                                                                  bool allow_r_bar_crossing);

// Nothing when the insertion's trajectory keeps a strict sign on every forbidden axis at every
// sample; a degenerate step fails every test it reaches. Permissive sets are not sampled.
[[nodiscard]] std::optional<FamilyRejection> judge_insertion(const FamilyInsertion& insertion,
                                                             const RPOConstraints& constraints,
                                                             const time::TimeSpan& step);

}  // namespace tarvelo::propagation
