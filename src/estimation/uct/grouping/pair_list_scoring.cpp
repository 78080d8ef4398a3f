/*
 * Scores tracklet pairs either serially below a per-scorer threshold or in contiguous chunks on
 * the worker pool. Pairs come from a given list or from the flat numbering of within-group pairs.
 * score_candidate_pairs picks the pair source from the blocking scope and scorer. It books every
 * pair it does not score as cannot-judge. densify_components later unions compatible pairs into
 * components and scores the pairs the sky envelope rejected inside small ones. It then re-sorts
 * the list by time rank.
 */
#include "estimation/uct/grouping/pair_list_scoring.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <numeric>
#include <set>

#include "estimation/uct/grouping/grouping_evidence_build.hpp"
#include "estimation/uct/grouping/pair_scoring.hpp"
#include "estimation/uct/pair_blocking/blocking_index.hpp"
#include "estimation/uct/pair_blocking/pair_blocking.hpp"
#include "parallel/long_call.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {

namespace {

// Components above this size are skipped whole, not truncated.
constexpr std::size_t MAX_DENSIFIED_COMPONENT = 512;  // bounds a component at 130,816 pairs

// Many more chunks than workers: pair costs vary by orders of magnitude along the time order, and
// idle workers steal the chunks left.
constexpr std::size_t CHUNKS_PER_WORKER = 32;

// A pair of a cancelled long call stops the loop (serial) or its chunk (parallel).
void score_into(ScoredPairs& out, std::size_t a, std::size_t b, const std::vector<Tracklet>& tracklets,
                const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config) {
    parallel::checkpoint();
    const auto s = score_pair(a, b, tracklets, evidence, config);
    out.add(s.verdict, s.score, a, b);
}

// A long call's progress advances, and its cancellation is seen, chunk by chunk: a chunk holds at
// most the parallel threshold's worth of pairs (a fraction of a second of scoring) up to a bounded
// chunk count, so an unblocked day reports within seconds even on one worker.
constexpr std::uint64_t MAX_CHUNKS = std::uint64_t{1} << 16;

// At least 32 chunks per worker, or one chunk per threshold's worth of pairs when that is more,
// capped at MAX_CHUNKS. Example: 4 workers and 1,000 thresholds' worth of pairs give max(128,
// 1,000) = 1,000 chunks.
std::size_t chunk_count(std::uint64_t pairs, UCTPairScoringKind kind) {
    const std::uint64_t per_worker = std::max<std::size_t>(parallel::get_thread_count(), 1) * CHUNKS_PER_WORKER;
    const std::uint64_t cap = parallel_pair_threshold(kind);
    return static_cast<std::size_t>(std::max(per_worker, std::min(MAX_CHUNKS, pairs / cap + (pairs % cap != 0))));
}

// Parts are appended in chunk order, which keeps the result independent of the worker count.
ScoredPairs concatenate(std::vector<ScoredPairs>&& parts) {
    ScoredPairs out;
    for (auto& p : parts) out.append(std::move(p));
    return out;
}

// n (n - 1) / 2 with n (n - 1) saturating.
std::uint64_t all_pairs(std::uint64_t n) {
    // Example: n = 10 gives 45. When n (n − 1) would overflow, the result is MAX / 2.
    if (n < 2) return 0;
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    return n > MAX / (n - 1) ? MAX / 2 : n * (n - 1) / 2;
}

}  // namespace

// Walks up to the root, then repoints every node on the walked path straight at it. Only x is
// range-checked, so parent entries must already lie inside the forest.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
    if (x >= parent.size()) throw std::logic_error("valid index has a fit");
    std::size_t root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) x = std::exchange(parent[x], root);
    return root;
}

ScoredPairs score_candidate_pairs(const GroupingEvidence& evidence, const std::vector<Tracklet>& tracklets,
                                  const UCTCandidateGroupingConfig& config, const std::vector<std::size_t>& indices) {
    // Each index must lie inside tracklets, fits and motion_steps and hold a fit, or the call
    // throws before any scoring.
    for (const std::size_t i : indices)
        if (i >= tracklets.size() || i >= evidence.fits.size() || !evidence.fits[i] || i >= evidence.motion_steps.size())
            throw std::logic_error("valid index has a fit");
    const auto scope = config.blocking().kind();
    const bool measurement = config.pair_scoring().kind() == UCTPairScoringKind::MeasurementSpace;
    const std::uint64_t n = indices.size();
    // Sky scopes score only the admitted pairs. Example: 100 indices and 300 admitted pairs add
    // 4,950 − 300 = 4,650 to cannot_judge.
    if (scope == UCTPairBlockingKind::SkyRateTime || scope == UCTPairBlockingKind::SkyRateTimeOrOrbitPole) {
        const auto pairs = enumerate_blocked_pairs(evidence, tracklets, config.blocking(), measurement, indices);
        auto out = score_pair_list(pairs, tracklets, evidence, config);
        out.cannot_judge += all_pairs(n) - pairs.size();
        return out;
    }
    // With no blocking and a scorer other than MeasurementSpace, all indices form one group, so
    // every pair is scored and none is cannot-judge.
    if (scope == UCTPairBlockingKind::None && !measurement)
        return score_group_pairs({indices}, tracklets, evidence, config);
    // Same-sensor groups in byte order of the sensor id, the given order inside each.
    std::map<std::string, std::vector<std::size_t>> by_sensor;
    for (const std::size_t i : indices) by_sensor[tracklets[i].sensor_id].push_back(i);
    IndexGroups groups;
    groups.reserve(by_sensor.size());
    for (auto& [_, g] : by_sensor) groups.push_back(std::move(g));
    auto out = score_group_pairs(groups, tracklets, evidence, config);
    // Cross-sensor pairs are cannot-judge. Example: sensors with 3 and 2 of 5 indices score 3 + 1
    // = 4 of 10 pairs and add 6.
    out.cannot_judge += all_pairs(n) - group_pair_count(groups);
    return out;
}

ScoredPairs score_pair_list(const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                            const std::vector<Tracklet>& tracklets, const GroupingEvidence& evidence,
                            const UCTCandidateGroupingConfig& config) {
    const std::size_t n = pairs.size();
    // Below the scorer's threshold the list is scored serially in order.
    if (n < parallel_pair_threshold(config.pair_scoring().kind())) {
        ScoredPairs out;
        for (const auto& [a, b] : pairs) score_into(out, a, b, tracklets, evidence, config);
        return out;
    }
    // pair_chunks splits [0, n) into contiguous ranges, each scored by one task.
    const auto chunks = pair_chunks(n, chunk_count(n, config.pair_scoring().kind()));
    return concatenate(parallel::parallel_map<ScoredPairs>(chunks.size(), [&](std::size_t k) {
        ScoredPairs out;
        for (auto i = chunks[k].first; i < chunks[k].second; ++i)
            score_into(out, pairs[i].first, pairs[i].second, tracklets, evidence, config);
        return out;
    }));
}

ScoredPairs score_group_pair_chunk(const IndexGroups& groups, const std::vector<Tracklet>& tracklets,
                                   const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config,
                                   std::uint64_t start, std::uint64_t end) {
    ScoredPairs out;
    for_each_group_pair(groups, start, end,
                        [&](std::size_t a, std::size_t b) { score_into(out, a, b, tracklets, evidence, config); });
    return out;
}

ScoredPairs score_group_pairs(const IndexGroups& groups, const std::vector<Tracklet>& tracklets,
                              const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config) {
    const std::uint64_t total = group_pair_count(groups);
    if (total < parallel_pair_threshold(config.pair_scoring().kind()))
        return score_group_pair_chunk(groups, tracklets, evidence, config, 0, total);
    const auto chunks = pair_chunks(total, chunk_count(total, config.pair_scoring().kind()));
    // A single chunk is scored on the calling thread.
    if (chunks.size() == 1) return score_group_pair_chunk(groups, tracklets, evidence, config, 0, total);
    return concatenate(parallel::parallel_map<ScoredPairs>(chunks.size(), [&](std::size_t k) {
        return score_group_pair_chunk(groups, tracklets, evidence, config, chunks[k].first, chunks[k].second);
    }));
}

void densify_components(ScoredPairs& scored, const std::vector<Tracklet>& tracklets,
                        const GroupingEvidence& evidence, const TimeOrderedIndex& index,
                        const UCTCandidateGroupingConfig& config) {
    const auto envelope = BlockingEnvelope::of(config.blocking());
    if (!envelope) return;
    // Union-find over compatible pairs only; incompatible and cannot-judge pairs do not join
    // components.
    std::vector<std::size_t> parent(tracklets.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const auto& p : scored.pairs) {
        if (p.verdict != PairVerdict::Compatible) continue;
        const std::size_t r1 = find_root(parent, p.first), r2 = find_root(parent, p.second);
        if (r1 != r2) parent[r1] = r2;
    }
    std::vector<std::vector<std::size_t>> members(tracklets.size());
    // Walking index.order puts each component's members in time order, so each collected pair runs
    // from earlier to later rank.
    for (const std::size_t t : index.order) members[find_root(parent, t)].push_back(t);
    std::set<std::pair<std::size_t, std::size_t>> listed;
    // Pairs already present, keyed as stored, which keeps them from being scored twice.
    for (const auto& p : scored.pairs) listed.emplace(p.first, p.second);
    std::vector<std::pair<std::size_t, std::size_t>> collected;
    for (const auto& component : members) {
        if (component.size() < 2 || component.size() > MAX_DENSIFIED_COMPONENT) continue;
        std::vector<SkyBlockingKey> keys;
        keys.reserve(component.size());
        // Every member needs a fit, as pair_blocking_sky_key requires.
        for (const std::size_t m : component) keys.push_back(pair_blocking_sky_key(evidence, m));
        for (std::size_t p = 0; p + 1 < component.size(); ++p)
            for (std::size_t q = p + 1; q < component.size(); ++q) {
                if (listed.contains({component[p], component[q]})) continue;
                // An admitted pair was scored or judged cannot-judge already.
                if (!admits(*envelope, keys[p], keys[q])) collected.emplace_back(component[p], component[q]);
            }
    }
    if (collected.empty()) return;
    // Sorting and deduplicating fixes the scoring order by index pair.
    std::ranges::sort(collected);
    collected.erase(std::ranges::unique(collected).begin(), collected.end());
    auto extra = score_pair_list(collected, tracklets, evidence, config);
    // Each newly scored pair leaves cannot_judge. The subtraction is clamped at zero so the
    // unsigned count cannot wrap.
    scored.cannot_judge -= std::min<std::uint64_t>(scored.cannot_judge, collected.size());
    scored.append(std::move(extra));
    // The appended pairs sit at the end, so a stable sort by time rank, without sensor grouping,
    // restores one order for the whole list.
    std::ranges::stable_sort(scored.pairs, [&](const ScoredPair& p, const ScoredPair& q) {
        return pair_rank_less(tracklets, index, false, p, q);
    });
}

}  // namespace tarvelo::estimation
