#pragma once
// What the expansion stage reads of the generator's configuration.
#include <cstdint>

#include "estimation/tracklets/tracklet_formation_config.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/uct/expansion/uct_expansion_method.hpp"
#include "estimation/uct/grouping/uct_pair_scoring.hpp"

namespace tarvelo::estimation {

struct ExpansionSettings {
    UCTExpansionMethod method{ExpansionMahalanobisGate{}};
    std::uint64_t max_iterations = 5;  // 0 acts as 1
    // The AR-respawn fallback only: how orphan observations become tracklets and clouds, and the
    // scorer that judges them against the candidate.
    TrackletFormationConfig tracklet_formation;
    ARBounds ar_bounds;
    AdmissibleRegionSampling ar_sampling;
    UCTPairScoring pair_scoring;
};

}  // namespace tarvelo::estimation
