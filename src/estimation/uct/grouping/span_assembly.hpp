#pragma once
// The last stage of candidate grouping: scored pair verdicts become disjoint candidate spans with
// content-derived ids and pessimistic scores, and the tracklets that cannot be placed without
// guessing stay ungrouped. Merges are applied one at a time in a fixed edge order and every tie is
// broken by tracklet ids, so the result depends only on the pool, the verdicts and the settings.
#include <chrono>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/grouping_evidence.hpp"
#include "estimation/uct/grouping/scored_pairs.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_report.hpp"

namespace tarvelo::estimation {

using GroupingClock = std::chrono::steady_clock;

// Stage durations the caller measured before assembly.
struct GroupingTimes {
    GroupingClock::time_point start;
    time::TimeSpan evidence;
    time::TimeSpan scoring;
};

// `excluded` arrives with the duplicated and unfitted tracklets; every listed pair names the
// earlier tracklet of `index` first. Never fails.
[[nodiscard]] UCTCandidateGroupingReport assemble_candidate_spans(const std::vector<Tracklet>& tracklets,
                                                                  const GroupingEvidence& evidence,
                                                                  ScoredPairs scored, ExcludedSet excluded,
                                                                  const TimeOrderedIndex& index,
                                                                  const UCTCandidateGroupingConfig& config,
                                                                  const GroupingTimes& times);

[[nodiscard]] time::TimeSpan elapsed_since(GroupingClock::time_point start);

}  // namespace tarvelo::estimation
