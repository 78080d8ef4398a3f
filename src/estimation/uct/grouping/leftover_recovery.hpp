#pragma once
// One verified second chance for the tracklets span assembly left out as ambiguous: each may join
// the multi-tracklet span whose judged members agree with it best, when that span clears the
// ambiguity margin over the runner-up, no member contradicts it, its fit epoch lies within
// max_extrapolation of the span's window and a joint orbit fit of the union verifies.
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/grouping_evidence.hpp"
#include "estimation/uct/grouping/scored_pairs.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"

namespace tarvelo::estimation {

using IndexPairSet = std::set<std::pair<std::size_t, std::size_t>>;  // (smaller, larger)

// Extends `components`, removes each placed tracklet from `excluded`, and adds the wall time of
// every verification to `verification_seconds`. Needs the hypothesis clouds and the recovery
// settings; without either it changes nothing.
void recover_leftovers(std::vector<std::vector<std::size_t>>& components, ExcludedSet& excluded,
                       const ScoredPairs& scored, const IndexPairSet& incompatible,
                       const std::vector<Tracklet>& tracklets, const GroupingEvidence& evidence,
                       const UCTCandidateGroupingConfig& config, double& verification_seconds);

}  // namespace tarvelo::estimation
