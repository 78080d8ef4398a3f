#pragma once
// An incremental candidate grouper: a live pool of tracklets with every per-tracklet cache and
// every decided pair verdict, so that a newly closed tracklet is scored only against the pool and
// the spans are assembled again from the accumulated evidence. Any sequence of seed, screen and
// drop_tracklets yields the spans of one batch grouping of the tracklets the pool holds.
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "estimation/tracklets/tracklet.hpp"
#include "estimation/uct/grouping/grouping_evidence.hpp"
#include "estimation/uct/grouping/scored_pairs.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_report.hpp"

namespace tarvelo::estimation {

struct UCTScreeningReport {
    UCTCandidateGroupingReport report;            // the complete grouping of the pool
    std::vector<std::string> superseded_span_ids;  // retired by the call, ascending
    std::vector<std::string> new_span_ids;         // minted by the call, ascending
    bool accepted = false;                         // the pool's membership changed

    [[nodiscard]] bool is_noop() const { return superseded_span_ids.empty() && new_span_ids.empty(); }
};

class UCTTrackletGrouper {
public:
    explicit UCTTrackletGrouper(UCTCandidateGroupingConfig config);

    // Replaces the pool; always accepted.
    UCTScreeningReport seed(std::vector<Tracklet> tracklets);
    // Folds in one tracklet; a redelivered id is refused with the last report.
    UCTScreeningReport screen(Tracklet incoming);
    // Retires every occurrence of the held ids; ids not held are ignored.
    UCTScreeningReport drop_tracklets(const std::vector<std::string>& ids);

    [[nodiscard]] bool holds_tracklet_id(const std::string& id) const { return id_counts_.contains(id); }
    // Copies of the pooled members in the span's order; nothing when one id is not held.
    [[nodiscard]] std::optional<std::vector<Tracklet>> get_span_members(const UCTCandidateSpan& span) const;
    [[nodiscard]] const std::vector<Tracklet>& tracklets() const { return pool_; }
    [[nodiscard]] bool empty() const { return pool_.empty(); }

private:
    struct Snapshot {
        ExcludedSet excluded;
        TimeOrderedIndex index;
    };

    [[nodiscard]] bool is_unusable(std::size_t index) const;
    [[nodiscard]] Snapshot usable_snapshot();
    [[nodiscard]] bool by_sensor() const;
    void sort_cache(const TimeOrderedIndex& index);
    [[nodiscard]] UCTScreeningReport no_change(const std::chrono::steady_clock::time_point& start) const;
    UCTScreeningReport apply_change(Snapshot snapshot, std::chrono::steady_clock::time_point start,
                                    time::TimeSpan evidence, time::TimeSpan scoring);

    UCTCandidateGroupingConfig config_;
    UCTCandidateGroupingReport last_report_;
    std::vector<Tracklet> pool_;
    GroupingEvidence evidence_;
    std::vector<ScoredPair> pair_cache_;
    std::unordered_map<std::string, std::size_t> id_counts_;
    std::unordered_map<std::string, std::size_t> id_index_;
};

}  // namespace tarvelo::estimation
