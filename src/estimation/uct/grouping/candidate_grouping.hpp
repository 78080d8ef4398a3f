#pragma once
// Batch candidate grouping: per-tracklet evidence, pair enumeration and scoring, then span
// assembly, accounting for every input tracklet as a span member or as ungrouped.
#include <optional>
#include <utility>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/grouping_evidence.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_report.hpp"

namespace tarvelo::estimation {

// fits, when given, hold one entry per tracklet. Returns the report and the hypothesis clouds the
// evidence built (absent when none were needed). Never fails.
[[nodiscard]] std::pair<UCTCandidateGroupingReport, decltype(GroupingEvidence::hypothesis_clouds)> get_candidate_grouping_report(
    const std::vector<Tracklet>& tracklets, const UCTCandidateGroupingConfig& config,
    const std::vector<std::optional<TrackletFit>>* fits = nullptr);

}  // namespace tarvelo::estimation
