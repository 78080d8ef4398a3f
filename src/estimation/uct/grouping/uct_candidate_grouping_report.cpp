/*
 * Derives two summaries from a grouping report: the share of merge-verification refusals that
 * lacked evidence, and how many tracklet ids the spans and the ungrouped list hold together.
 */
#include "estimation/uct/grouping/uct_candidate_grouping_report.hpp"

namespace tarvelo::estimation {

std::optional<double> UCTVerificationTally::evidence_starved_fraction() const {
    const std::uint64_t starved = unhypothesizable + empty_region + unverifiable;
    // Every refusal is either starved or contradicted, so with 3 starved and 1 contradicted the
    // fraction is 3 / 4 = 0.75.
    const std::uint64_t refusals = starved + contradicted;
    // No refusals gives nothing rather than a 0 / 0 NaN.
    if (refusals == 0) return std::nullopt;
    return static_cast<double>(starved) / static_cast<double>(refusals);
}

std::uint64_t UCTCandidateGroupingReport::accounted_tracklet_count() const {
    std::uint64_t count = ungrouped_tracklet_ids.size();
    // Each span contributes its member count, and the ungrouped ids are counted once up front.
    for (const auto& span : spans) count += span.tracklet_ids.size();
    return count;
}

}  // namespace tarvelo::estimation
