/*
 * Runs batch candidate grouping in three timed phases: evidence is built per tracklet, reusing
 * given fits, a time-ordered index of usable tracklets drives pair scoring, and span assembly
 * turns the scored pairs into the report, while the hypothesis clouds are moved out alongside.
 */
#include "estimation/uct/grouping/candidate_grouping.hpp"

#include "estimation/uct/grouping/grouping_evidence_build.hpp"
#include "estimation/uct/grouping/pair_list_scoring.hpp"
#include "estimation/uct/grouping/span_assembly.hpp"

namespace tarvelo::estimation {

std::pair<UCTCandidateGroupingReport, decltype(GroupingEvidence::hypothesis_clouds)> get_candidate_grouping_report(
    const std::vector<Tracklet>& tracklets, const UCTCandidateGroupingConfig& config,
    const std::vector<std::optional<TrackletFit>>* fits) {
    GroupingTimes times{GroupingClock::now(), {}, {}};
    const auto id_counts = count_ids(tracklets);
    const auto evidence_start = GroupingClock::now();
    // With false, orbit evidence is built only when at least three tracklets are usable.
    auto evidence = build_grouping_evidence(tracklets, config, id_counts, fits, false);
    times.evidence = elapsed_since(evidence_start);
    const auto scoring_start = GroupingClock::now();
    const auto index = build_time_ordered_index(tracklets, evidence);
    auto scored = score_candidate_pairs(evidence, tracklets, config, index.order);
    times.scoring = elapsed_since(scoring_start);
    auto report = assemble_candidate_spans(tracklets, evidence, std::move(scored), evidence.excluded, index, config, times);
    return {std::move(report), std::move(evidence.hypothesis_clouds)};
}

}  // namespace tarvelo::estimation
