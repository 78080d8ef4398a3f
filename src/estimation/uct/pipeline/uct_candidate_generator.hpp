#pragma once
// The configuration of the UCT candidate generator: one strategy or setting per pipeline stage,
// changed only through builders that return copies, and the pipeline entry itself.
#include <cstdint>
#include <optional>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation.hpp"
#include "estimation/tracklets/tracklet_formation_config.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/uct/expansion/uct_expansion_method.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"
#include "estimation/uct/refinement/uct_refinement_config.hpp"
#include "estimation/uct/refinement/uct_refinement_method.hpp"
#include "estimation/uct/uct_candidate_report.hpp"
#include "estimation/uct/uct_iod_method.hpp"

namespace tarvelo::estimation {

// The regime cascade over 40, 400, 4000 and 8000 arcsec/s with at least three observations per
// tracklet and at most 300 s each: three points are the fewest a span's fits can be judged by.
[[nodiscard]] TrackletFormationConfig default_uct_tracklet_formation();

struct UCTCandidateGenerator {
    TrackletFormationConfig tracklet_formation = default_uct_tracklet_formation();
    ARBounds ar_bounds;
    AdmissibleRegionSampling ar_sampling;
    UCTCandidateGroupingConfig candidate_grouping = UCTCandidateGroupingConfig::default_profile();
    UCTIODMethod iod_method = UCTIODMethod::Auto;
    UCTRefinementMethod refinement = UCTRefinementMethod::BLS;
    UCTRefinementConfig refinement_config;
    UCTExpansionMethod expansion;
    std::uint64_t max_expansion_iterations = 5;  // 0 skips expansion
    std::optional<bodies::Constellation> a_priori_satellites;  // none: no pre-filter, no post-check

    [[nodiscard]] UCTCandidateGenerator with_tracklet_formation_config(TrackletFormationConfig value) const;
    // The curvature gate goes back to 5 sigma; the values are taken unchecked.
    [[nodiscard]] UCTCandidateGenerator with_ar_bounds(double perigee_altitude_min, double apogee_altitude_max,
                                                       double eccentricity_max) const;
    [[nodiscard]] UCTCandidateGenerator with_ar_sampling(AdmissibleRegionSampling value) const;
    [[nodiscard]] UCTCandidateGenerator with_candidate_grouping_config(UCTCandidateGroupingConfig value) const;
    [[nodiscard]] UCTCandidateGenerator with_iod_method(UCTIODMethod value) const;
    [[nodiscard]] UCTCandidateGenerator with_refinement(UCTRefinementMethod value) const;
    [[nodiscard]] UCTCandidateGenerator with_refinement_config(UCTRefinementConfig value) const;
    [[nodiscard]] UCTCandidateGenerator with_expansion(UCTExpansionMethod value) const;
    [[nodiscard]] UCTCandidateGenerator with_max_expansion_iterations(std::uint64_t value) const;
    [[nodiscard]] UCTCandidateGenerator with_a_priori_satellites(
        std::optional<bodies::Constellation> value = std::nullopt) const;

    // Runs the whole pipeline on one batch. Never fails on data: what cannot be used is left
    // unassociated and counted in the diagnostics. Serving a long call (parallel/long_call.hpp),
    // it stops with parallel::Cancelled at its next work item once the call is cancelled.
    [[nodiscard]] UCTCandidateReport generate(const std::vector<bodies::Observation>& observations) const;
};

}  // namespace tarvelo::estimation
