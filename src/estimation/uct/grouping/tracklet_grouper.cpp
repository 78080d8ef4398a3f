/*
 * Keeps a live pool of tracklets with evidence columns, a cache of pair verdicts and id maps that
 * all follow the pool's positions. seed rebuilds everything from a new batch, screen appends one
 * tracklet's evidence and scores it against the earlier usable members, and drop_tracklets
 * compacts every column and renumbers the cached pairs. Each call then recomputes the exclusions
 * and the time index through usable_snapshot and hands them to apply_change. apply_change filters
 * the cache, counts the verdicts, assembles the spans again and compares their ids with the
 * previous report. A refused or empty change returns the last report through no_change.
 */
#include "estimation/uct/grouping/tracklet_grouper.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_set>

#include "estimation/uct/grouping/grouping_evidence_build.hpp"
#include "estimation/uct/grouping/pair_list_scoring.hpp"
#include "estimation/uct/grouping/pair_scoring.hpp"
#include "estimation/uct/grouping/span_assembly.hpp"
#include "estimation/uct/pair_blocking/pair_blocking.hpp"

namespace tarvelo::estimation {

namespace {

// Keeps the entries whose mask is set; an empty column stays empty.
template <typename T>
void compact(std::vector<T>& column, const std::vector<bool>& keep) {
    if (column.empty()) return;
    // A non-empty column whose length differs from the mask would leave entries at the wrong
    // index, so it throws instead of compacting.
    if (column.size() != keep.size())
        throw std::logic_error("a maintained per-tracklet cache is index-aligned with the pool");
    // `out` is the write cursor, so kept entries keep their order. For example, keep {1,0,1} over
    // {a,b,c} gives {a,c}.
    std::size_t out = 0;
    for (std::size_t i = 0; i < column.size(); ++i)
        if (keep[i]) {
            if (out != i) column[out] = std::move(column[i]);  // never moved onto itself
            ++out;
        }
    column.resize(out);
}

// Copies the one-tracklet evidence entry onto the end of the pool's optional column, but only when
// both columns exist and the single one holds an entry.
template <typename T>
void append_column(std::optional<std::vector<T>>& column, std::optional<std::vector<T>>& single) {
    if (column && single && !single->empty()) column->push_back(std::move(single->front()));
}

// Sorted so that apply_change can run set_difference, which needs ascending ranges.
std::vector<std::string> sorted_ids(const UCTCandidateGroupingReport& report) {
    std::vector<std::string> ids;
    for (const auto& s : report.spans) ids.push_back(s.id);
    std::ranges::sort(ids);
    return ids;
}

}  // namespace

// config_ is declared before evidence_, so it is already set when used here. evidence_ starts as
// the evidence of an empty pool, so screen can append to it before any seed.
UCTTrackletGrouper::UCTTrackletGrouper(UCTCandidateGroupingConfig config)
    : config_(std::move(config)), evidence_(build_grouping_evidence({}, config_, {}, nullptr, true)) {}

bool UCTTrackletGrouper::is_unusable(std::size_t index) const {
    const auto count = id_counts_.find(pool_[index].id);
    // An id counted more than once makes every copy unusable, as does evidence that failed to fit.
    // An id missing from id_counts_ counts as unique.
    return (count != id_counts_.end() && count->second > 1) || !evidence_.fits[index];
}

bool UCTTrackletGrouper::by_sensor() const {
    const auto scope = config_.blocking().kind();
    return scope != UCTPairBlockingKind::SkyRateTime &&
           (config_.pair_scoring().kind() == UCTPairScoringKind::MeasurementSpace ||
            scope == UCTPairBlockingKind::SameSensor);
}

// Exclusions are recomputed from scratch and written into evidence_ before the index is built, so
// the index is built from evidence that carries the current exclusions.
UCTTrackletGrouper::Snapshot UCTTrackletGrouper::usable_snapshot() {
    Snapshot s;
    for (std::size_t i = 0; i < pool_.size(); ++i)
        if (is_unusable(i)) s.excluded.insert(i);
    evidence_.excluded = s.excluded;
    s.index = build_time_ordered_index(pool_, evidence_);
    return s;
}

void UCTTrackletGrouper::sort_cache(const TimeOrderedIndex& index) {
    const bool sensor = by_sensor();
    // A stable sort keeps pairs of equal rank in insertion order, which keeps the edge order
    // deterministic.
    std::ranges::stable_sort(pair_cache_, [&](const ScoredPair& p, const ScoredPair& q) {
        return pair_rank_less(pool_, index, sensor, p, q);
    });
}

// Leaves both id lists empty and accepted false, so is_noop holds. Only the duration is refreshed
// and the stage timings are cleared.
UCTScreeningReport UCTTrackletGrouper::no_change(const std::chrono::steady_clock::time_point& start) const {
    UCTScreeningReport out;
    out.report = last_report_;
    out.report.duration = elapsed_since(start);
    out.report.stages = {};
    return out;
}

UCTScreeningReport UCTTrackletGrouper::seed(std::vector<Tracklet> tracklets) {
    const auto start = GroupingClock::now();
    std::unordered_map<std::string, std::size_t> counts, index_of;
    for (std::size_t i = 0; i < tracklets.size(); ++i) {
        ++counts[tracklets[i].id];
        // For a duplicated id the last position wins. is_unusable excludes every copy anyway.
        index_of[tracklets[i].id] = i;
    }
    const auto evidence_start = GroupingClock::now();
    IdCounts id_counts(counts.begin(), counts.end());
    auto evidence = build_grouping_evidence(tracklets, config_, id_counts, nullptr, true);
    const auto evidence_time = elapsed_since(evidence_start);
    const auto scoring_start = GroupingClock::now();
    const auto index = build_time_ordered_index(tracklets, evidence);
    auto scored = score_candidate_pairs(evidence, tracklets, config_, index.order);
    // Members are replaced only after evidence and scoring succeed on the local copies.
    pool_ = std::move(tracklets);
    id_counts_ = std::move(counts);
    id_index_ = std::move(index_of);
    evidence_ = std::move(evidence);
    pair_cache_ = std::move(scored.pairs);
    sort_cache(index);
    const auto scoring_time = elapsed_since(scoring_start);
    return apply_change(usable_snapshot(), start, evidence_time, scoring_time);
}

UCTScreeningReport UCTTrackletGrouper::screen(Tracklet incoming) {
    const auto start = GroupingClock::now();
    if (id_counts_.contains(incoming.id)) return no_change(start);
    const auto evidence_start = GroupingClock::now();
    // The new tracklet takes the next position, so every earlier index in the cache stays valid.
    const std::size_t added = pool_.size();
    id_counts_[incoming.id] = 1;
    id_index_[incoming.id] = added;
    const std::vector<Tracklet> single{incoming};
    auto one = build_grouping_evidence(single, config_, {{incoming.id, 1}}, nullptr, true);
    append_column(evidence_.motion_models, one.motion_models);
    append_column(evidence_.hypothesis_clouds, one.hypothesis_clouds);
    append_column(evidence_.orbit_evidence, one.orbit_evidence);
    if (!one.pole_caps.empty()) evidence_.pole_caps.push_back(one.pole_caps.front());
    // Unlike pole caps and noise floors, motion steps and fits are appended unconditionally, which
    // keeps them aligned with pool_.
    evidence_.motion_steps.push_back(one.motion_steps.front());
    if (!one.noise_floors.empty()) evidence_.noise_floors.push_back(one.noise_floors.front());
    evidence_.fits.push_back(std::move(one.fits.front()));
    pool_.push_back(std::move(incoming));
    const auto evidence_time = elapsed_since(evidence_start);

    const auto scoring_start = GroupingClock::now();
    // A tracklet that failed to fit is still pooled, but none of its pairs are scored, and it is
    // excluded later.
    if (evidence_.fits[added]) {
        const auto envelope = BlockingEnvelope::of(config_.blocking());
        const bool same_sensor_only = config_.pair_scoring().kind() == UCTPairScoringKind::MeasurementSpace ||
                                      config_.blocking().kind() == UCTPairBlockingKind::SameSensor;
        std::optional<SkyBlockingKey> added_key;
        if (envelope) added_key = pair_blocking_sky_key(evidence_, added);
        for (std::size_t i = 0; i < added; ++i) {
            if (is_unusable(i)) continue;
            if (same_sensor_only && pool_[i].sensor_id != pool_[added].sensor_id) continue;
            if (envelope && !admits(*envelope, pair_blocking_sky_key(evidence_, i), *added_key)) continue;
            // Orders the pair so the earlier tracklet by fit epoch, then id, comes first, as
            // assembly expects.
            const bool i_first = compare_by_fit_epoch_then_id(pool_, evidence_, i, added) <= 0;
            const std::size_t first = i_first ? i : added, second = i_first ? added : i;
            const auto s = score_pair(first, second, pool_, evidence_, config_);
            // Cannot-judge verdicts are not cached. apply_change derives their count as the
            // remainder of all usable pairs.
            if (s.verdict != PairVerdict::CannotJudge) pair_cache_.push_back({s.verdict, s.score, first, second});
        }
    }
    auto snapshot = usable_snapshot();
    sort_cache(snapshot.index);
    const auto scoring_time = elapsed_since(scoring_start);
    return apply_change(std::move(snapshot), start, evidence_time, scoring_time);
}

UCTScreeningReport UCTTrackletGrouper::drop_tracklets(const std::vector<std::string>& ids) {
    const auto start = GroupingClock::now();
    std::unordered_set<std::string> held;
    for (const auto& id : ids)
        if (id_counts_.contains(id)) held.insert(id);
    if (held.empty()) return no_change(start);
    const auto evidence_start = GroupingClock::now();
    std::vector<bool> keep(pool_.size());
    // Maps each old position to its compacted one. Dropped positions get SIZE_MAX.
    std::vector<std::size_t> new_position(pool_.size(), SIZE_MAX);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pool_.size(); ++i) {
        keep[i] = !held.contains(pool_[i].id);
        if (keep[i]) new_position[i] = next++;
    }
    compact(pool_, keep);
    compact(evidence_.fits, keep);
    compact(evidence_.motion_steps, keep);
    compact(evidence_.noise_floors, keep);
    compact(evidence_.pole_caps, keep);
    if (evidence_.motion_models) compact(*evidence_.motion_models, keep);
    if (evidence_.hypothesis_clouds) compact(*evidence_.hypothesis_clouds, keep);
    if (evidence_.orbit_evidence) compact(*evidence_.orbit_evidence, keep);
    // Pairs touching a dropped tracklet are erased before remapping, so no SIZE_MAX reaches a
    // cached index.
    std::erase_if(pair_cache_, [&](const ScoredPair& p) { return !keep[p.first] || !keep[p.second]; });
    for (auto& p : pair_cache_) {
        p.first = new_position[p.first];
        p.second = new_position[p.second];
    }
    for (const auto& id : held) id_counts_.erase(id);
    // Positions shifted, so the id map is rebuilt rather than patched.
    id_index_.clear();
    for (std::size_t i = 0; i < pool_.size(); ++i) id_index_[pool_[i].id] = i;
    const auto evidence_time = elapsed_since(evidence_start);
    // Nothing is scored here, so the scoring time is empty.
    return apply_change(usable_snapshot(), start, evidence_time, {});
}

UCTScreeningReport UCTTrackletGrouper::apply_change(Snapshot snapshot, std::chrono::steady_clock::time_point start,
                                                    time::TimeSpan evidence, time::TimeSpan scoring) {
    ScoredPairs scored;
    for (const auto& p : pair_cache_) {
        if (snapshot.excluded.contains(p.first) || snapshot.excluded.contains(p.second)) continue;
        scored.pairs.push_back(p);
        // The conditional picks which counter to increment.
        ++(p.verdict == PairVerdict::Compatible ? scored.compatible : scored.incompatible);
    }
    const std::uint64_t usable = pool_.size() - snapshot.excluded.size();
    const std::uint64_t all = usable < 2 ? 0 : usable * (usable - 1) / 2;
    // Example: 5 pooled with 1 excluded gives 4 usable and 6 pairs. With 2 compatible and 1
    // incompatible, cannot_judge is 3. The min keeps the subtraction from wrapping.
    scored.cannot_judge = all - std::min(all, scored.compatible + scored.incompatible);
    auto report = assemble_candidate_spans(pool_, evidence_, std::move(scored), std::move(snapshot.excluded),
                                           snapshot.index, config_, {start, evidence, scoring});
    const auto before = sorted_ids(last_report_), after = sorted_ids(report);
    UCTScreeningReport out;
    // Ids only in the old report are superseded, and ids only in the new one are new. Both lists
    // come out ascending.
    std::ranges::set_difference(before, after, std::back_inserter(out.superseded_span_ids));
    std::ranges::set_difference(after, before, std::back_inserter(out.new_span_ids));
    out.accepted = true;
    // Copied before the move so the next call can diff against it.
    last_report_ = report;
    out.report = std::move(report);
    return out;
}

std::optional<std::vector<Tracklet>> UCTTrackletGrouper::get_span_members(const UCTCandidateSpan& span) const {
    std::vector<Tracklet> members;
    for (const auto& id : span.tracklet_ids) {
        const auto it = id_index_.find(id);
        // One unknown id rejects the whole span rather than returning a partial list.
        if (it == id_index_.end()) return std::nullopt;
        members.push_back(pool_[it->second]);
    }
    return members;
}

}  // namespace tarvelo::estimation
