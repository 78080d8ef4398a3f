/*
 * Turns scored tracklet pairs into candidate spans by greedy union-find merging.
 * assemble_candidate_spans builds the compatible and incompatible pair sets and may exclude
 * tracklets whose best partners are ambiguous. It then offers compatible edges to a Merger,
 * heaviest first, and the assembly strategy can refuse a merge on an incompatible cross pair, a
 * failed fit check, a same-sensor degree cap or a failed verification. Components may then lose
 * their worst members and pass through leftover recovery. Each becomes a span scored by its
 * weakest internal pair, or is reported as ungrouped.
 */
#include "estimation/uct/grouping/span_assembly.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>

#include "estimation/uct/grouping/angular_fit_check.hpp"
#include "estimation/uct/grouping/grouping_evidence_build.hpp"
#include "estimation/uct/grouping/leftover_recovery.hpp"
#include "estimation/uct/grouping/merge_verification.hpp"
#include "estimation/uct/grouping/pair_list_scoring.hpp"

namespace tarvelo::estimation {

namespace {

// Canonical key for an unordered pair, smaller index first, as stored in the IndexPairSets.
std::pair<std::size_t, std::size_t> ordered(std::size_t a, std::size_t b) { return a < b ? std::pair{a, b} : std::pair{b, a}; }

// Compares id strings through pointers to avoid copies; throws on an empty component, since there
// is then no id to return.
const std::string& smallest_member_id(const std::vector<Tracklet>& tracklets, const std::vector<std::size_t>& members) {
    if (members.empty()) throw std::logic_error("component is non-empty");
    const std::string* best = &tracklets[members.front()].id;
    for (const std::size_t m : members) best = std::min(best, &tracklets[m].id, [](auto* a, auto* b) { return *a < *b; });
    return *best;
}

void tally(UCTVerificationTally& t, MergeVerification outcome) {
    switch (outcome) {
        case MergeVerification::Verified: ++t.verified; break;
        case MergeVerification::Unhypothesizable: ++t.unhypothesizable; break;
        case MergeVerification::EmptyRegion: ++t.empty_region; break;
        case MergeVerification::Unverifiable: ++t.unverifiable; break;
        case MergeVerification::Contradicted: ++t.contradicted; break;
    }
}

// Wall-clock seconds since start on GroupingClock.
double seconds_since(GroupingClock::time_point start) {
    return std::chrono::duration<double>(GroupingClock::now() - start).count();
}

// A compatible pair with its sort weight: the score, decayed by the fit-epoch gap under
// TimeOrderedVerify.
struct Edge {
    double weight;
    std::size_t first, second;
};

// The tracklets whose two best compatible partners score within the margin of each other, unless
// those two partners are themselves a compatible pair.
void mark_ambiguous(const ScoredPairs& scored, const IndexPairSet& compatible, double margin, std::size_t n,
                    ExcludedSet& excluded) {
    // Adjacency lists of compatible partners with their scores; the caller has already
    // range-checked the indices.
    std::vector<std::vector<std::pair<std::size_t, double>>> neighbours(n);
    for (const auto& p : scored.pairs) {
        if (p.verdict != PairVerdict::Compatible) continue;
        neighbours[p.first].emplace_back(p.second, p.score);
        neighbours[p.second].emplace_back(p.first, p.score);
    }
    for (std::size_t t = 0; t < n; ++t) {
        auto& list = neighbours[t];
        if (list.size() < 2) continue;
        // A stable sort by descending score, so equal scores keep scoring order and always yield
        // the same top two.
        std::ranges::stable_sort(list, [](const auto& x, const auto& y) { return x.second > y.second; });
        const auto [a, s1] = list[0];
        const auto [b, s2] = list[1];
        const bool clear = s1 - s2 >= margin;  // NaN counts as below the margin
        // For example, with margin 0.1 and top scores 0.9 and 0.85, the 0.05 gap is unclear, so t
        // is excluded unless its two partners are compatible with each other.
        if (!clear && !compatible.contains(ordered(a, b))) excluded.insert(t);
    }
}

std::optional<UCTCandidateSpan> make_span(const std::vector<Tracklet>& tracklets,
                                          const std::vector<std::size_t>& members, double score) {
    // A span needs members and a score in [0, 1]; a NaN fails isfinite.
    if (members.empty() || !std::isfinite(score) || score < 0.0 || score > 1.0) return std::nullopt;
    UCTCandidateSpan span;
    for (const std::size_t m : members) span.tracklet_ids.push_back(tracklets[m].id);
    // Sorting makes duplicate ids adjacent for the check below and makes the span id independent
    // of member order.
    std::ranges::sort(span.tracklet_ids);
    if (std::ranges::adjacent_find(span.tracklet_ids) != span.tracklet_ids.end()) return std::nullopt;
    std::optional<time::ModifiedJulianDate> start, end;
    // The span runs from the earliest first observation to the latest last observation; a member
    // without observations voids the span.
    for (const std::size_t m : members) {
        const auto& obs = tracklets[m].observations;
        if (obs.empty()) return std::nullopt;
        const auto first = obs.front().epoch(), last = obs.back().epoch();
        if (!start || first < *start) start = first;
        if (!end || *end < last) end = last;
    }
    span.start_epoch = *start;
    span.end_epoch = *end;
    span.score = score;
    span.id = candidate_span_id(span.tracklet_ids);
    return span;
}

// The compatible pairs outside the excluded set, highest weight first; equal weights, and
// weights that do not compare, by the ids. TimeOrderedVerify decays a weight with the gap between
// the two fit epochs, which reorders the edges but removes none.
std::vector<Edge> sorted_edges(const std::vector<Tracklet>& tracklets, const GroupingEvidence& evidence,
                               const ScoredPairs& scored, const ExcludedSet& excluded,
                               const AssembleTimeOrderedVerify* ordered_verify) {
    std::vector<Edge> edges;
    for (const auto& p : scored.pairs) {
        if (p.verdict != PairVerdict::Compatible || excluded.contains(p.first) || excluded.contains(p.second)) continue;
        double weight = p.score;
        // The decay needs both fits. For example, score 0.8 with a gap equal to score_decay
        // becomes 0.8·e^−1 ≈ 0.29; a failed epoch difference makes the weight NaN.
        if (ordered_verify && evidence.fits[p.first] && evidence.fits[p.second]) {
            const auto dt = evidence.fits[p.second]->epoch.sub(evidence.fits[p.first]->epoch);
            const double seconds = dt ? dt->in_seconds() : std::nan("");
            weight *= std::exp(-std::abs(seconds) / ordered_verify->score_decay.in_seconds());
        }
        edges.push_back({weight, p.first, p.second});
    }
    // A stable sort with ids breaking ties, so distinct pairs of equal weight merge in an order
    // that does not depend on scoring order.
    std::ranges::stable_sort(edges, [&](const Edge& x, const Edge& y) {
        if (x.weight > y.weight) return true;
        if (x.weight < y.weight) return false;
        if (const auto c = tracklets[x.first].id <=> tracklets[y.first].id; c != 0) return c < 0;
        return tracklets[x.second].id < tracklets[y.second].id;
    });
    return edges;
}

// The union-find forest of the merge walk, with every strategy's bookkeeping.
class Merger {
public:
    Merger(const std::vector<Tracklet>& tracklets, const GroupingEvidence& evidence,
           const UCTCandidateGroupingConfig& config, const IndexPairSet& incompatible, const ExcludedSet& excluded)
        : tracklets_(tracklets),
          evidence_(evidence),
          assembly_(config.assembly()),
          kind_(assembly_.kind()),
          ordered_verify_(std::get_if<AssembleTimeOrderedVerify>(&assembly_.variant)),
          incompatible_(incompatible),
          parent_(tracklets.size()),
          members_(tracklets.size()),
          toward_later_(ordered_verify_ ? tracklets.size() : 0),
          toward_earlier_(ordered_verify_ ? tracklets.size() : 0) {
        std::iota(parent_.begin(), parent_.end(), std::size_t{0});
        // Every tracklet starts as its own root; excluded tracklets get an empty member list and
        // so never form a component.
        for (std::size_t t = 0; t < tracklets.size(); ++t)
            if (!excluded.contains(t)) members_[t] = {t};
        // The tally exists exactly for the strategies whose offer calls verified.
        if (kind_ == UCTSpanAssemblyKind::JointFitVerify || kind_ == UCTSpanAssemblyKind::TimeOrderedVerify)
            verification.emplace();
    }

    [[nodiscard]] const AssembleTimeOrderedVerify* ordered_verify() const { return ordered_verify_; }

    // Merges the edge's two components unless the strategy refuses.
    void offer(const Edge& edge) {
        const std::size_t a = edge.first, b = edge.second;
        const std::size_t ra = find_root(parent_, a), rb = find_root(parent_, b);
        // Edges inside one component are skipped.
        if (ra == rb) return;
        // Every strategy except Chaining refuses the merge if any cross pair between the two
        // components was scored incompatible, checking all |A|·|B| pairs.
        if (kind_ != UCTSpanAssemblyKind::Chaining && contradicted(members_[ra], members_[rb])) return;
        if (!passes_fit_check(ra, rb)) return;
        std::size_t earlier = a, later = b;
        const bool same_sensor = tracklets_[a].sensor_id == tracklets_[b].sensor_id;
        // Under TimeOrderedVerify, each tracklet may link to at most max_same_sensor_degree later
        // and as many earlier same-sensor partners, ordered by fit epoch, then id.
        if (ordered_verify_ && same_sensor) {
            if (compare_by_fit_epoch_then_id(tracklets_, evidence_, a, b) > 0) std::swap(earlier, later);
            if (toward_later_[earlier] >= ordered_verify_->max_same_sensor_degree ||
                toward_earlier_[later] >= ordered_verify_->max_same_sensor_degree)
                return;
        }
        // Verification runs after the cheap checks, and degrees are counted only once the merge is
        // certain, so a refused merge uses up no degree.
        if (verification && !verified(ra, rb, a, b)) return;
        if (ordered_verify_ && same_sensor) {
            ++toward_later_[earlier];
            ++toward_earlier_[later];
        }
        unite(ra, rb);
    }

    // The non-empty components, each in id order.
    [[nodiscard]] std::vector<std::vector<std::size_t>> take_components() {
        const auto by_id = [&](std::size_t x, std::size_t y) { return tracklets_[x].id < tracklets_[y].id; };
        std::vector<std::vector<std::size_t>> components;
        // Moves the member lists out of the forest, so this belongs after the last offer.
        for (auto& m : members_)
            if (!m.empty()) {
                components.push_back(std::move(m));
                std::ranges::sort(components.back(), by_id);
            }
        return components;
    }

    std::optional<UCTVerificationTally> verification;  // JointFitVerify and TimeOrderedVerify only
    // Accumulated time spent in verify_merge, later reported as its own stage.
    double verification_seconds = 0.0;

private:
    [[nodiscard]] bool contradicted(const std::vector<std::size_t>& xs, const std::vector<std::size_t>& ys) const {
        for (const std::size_t x : xs)
            for (const std::size_t y : ys)
                if (incompatible_.contains(ordered(x, y))) return true;
        return false;
    }

    // Only FitCheckSplit checks fits: the union of both components needs a statistic at most
    // k_sigma, and a failed or NaN check refuses.
    [[nodiscard]] bool passes_fit_check(std::size_t ra, std::size_t rb) const {
        const auto* fit_check = std::get_if<AssembleFitCheckSplit>(&assembly_.variant);
        if (!fit_check) return true;
        std::vector<std::size_t> both = members_[ra];
        both.insert(both.end(), members_[rb].begin(), members_[rb].end());
        const auto check = fit_check_union(tracklets_, evidence_.noise_floors, both, fit_check->k_sigma);
        return check && fit_check->k_sigma >= check->union_statistic;
    }

    // Reached only when verification exists, so either the joint variant or ordered_verify_ is set
    // and supplies the gate and pair cap. Each outcome is tallied and timed, and only Verified
    // allows the merge.
    bool verified(std::size_t ra, std::size_t rb, std::size_t a, std::size_t b) {
        const auto* joint = std::get_if<AssembleJointFitVerify>(&assembly_.variant);
        const double gate = joint ? joint->gate_chi2 : ordered_verify_->gate_chi2;
        const std::uint64_t max_pairs = joint ? joint->max_pairs : ordered_verify_->max_pairs;
        const auto started = GroupingClock::now();
        const auto outcome = verify_merge(tracklets_, evidence_.hypothesis_clouds, evidence_.orbit_evidence, gate,
                                          members_[ra], members_[rb], a, b, max_pairs);
        verification_seconds += seconds_since(started);
        tally(*verification, outcome);
        return outcome == MergeVerification::Verified;
    }

    // The larger component absorbs the smaller; on equal sizes, the one holding the smaller id.
    void unite(std::size_t ra, std::size_t rb) {
        const std::size_t size_a = members_[ra].size(), size_b = members_[rb].size();
        bool a_absorbs = size_a > size_b;
        if (size_a == size_b)
            a_absorbs = smallest_member_id(tracklets_, members_[ra]) < smallest_member_id(tracklets_, members_[rb]);
        const std::size_t into = a_absorbs ? ra : rb, from = a_absorbs ? rb : ra;
        // from becomes a child of into; its members move across and its list is cleared, so
        // take_components sees one list per component.
        parent_[from] = into;
        members_[into].insert(members_[into].end(), members_[from].begin(), members_[from].end());
        members_[from].clear();
    }

    const std::vector<Tracklet>& tracklets_;
    const GroupingEvidence& evidence_;
    const UCTSpanAssembly& assembly_;
    UCTSpanAssemblyKind kind_;
    const AssembleTimeOrderedVerify* ordered_verify_;
    const IndexPairSet& incompatible_;
    // Union-find parents, read through find_root.
    std::vector<std::size_t> parent_;
    // Member lists indexed by root; non-roots and excluded tracklets hold empty lists.
    std::vector<std::vector<std::size_t>> members_;
    std::vector<std::uint64_t> toward_later_, toward_earlier_;  // same-sensor merges per tracklet
};

// FitCheckSplit's last pass: while a component of three or more fails the check, its worst member
// leaves as a singleton (equal statistics, and statistics that do not compare, for the smaller id).
void evict_worst_members(std::vector<std::vector<std::size_t>>& components, const std::vector<Tracklet>& tracklets,
                         const GroupingEvidence& evidence, double k_sigma) {
    // Only the original components are revisited, since the singletons pushed after them cannot
    // fail a three-member test.
    const std::size_t initial = components.size();
    for (std::size_t c = 0; c < initial; ++c) {
        while (components[c].size() >= 3) {
            const auto check = fit_check_union(tracklets, evidence.noise_floors, components[c], k_sigma);
            // Stops when the check is unavailable or passes; two-member components are never
            // split.
            if (!check || check->union_statistic <= k_sigma) break;
            auto worst = check->members.front();
            for (const auto& m : check->members) {
                const bool larger = m.second > worst.second;
                const bool undecided = !(m.second < worst.second) && !larger;
                if (larger || (undecided && tracklets[m.first].id < tracklets[worst.first].id)) worst = m;
            }
            // push_back can move components, so components[c] is re-indexed on each pass rather
            // than held by reference.
            std::erase(components[c], worst.first);
            components.push_back({worst.first});
        }
    }
}

// Each component's score: the lowest compatible score inside it, 1 without one.
std::vector<double> component_scores(const std::vector<std::vector<std::size_t>>& components,
                                     const ScoredPairs& scored, std::size_t n) {
    // SIZE_MAX marks tracklets that are in no component.
    std::vector<std::size_t> component_of(n, SIZE_MAX);
    for (std::size_t c = 0; c < components.size(); ++c)
        for (const std::size_t m : components[c]) component_of[m] = c;
    // A seed of 1 gives singletons, and components without an internal compatible pair, a score of
    // 1.
    std::vector<double> scores(components.size(), 1.0);
    for (const auto& p : scored.pairs) {
        if (p.verdict != PairVerdict::Compatible) continue;
        const std::size_t c = component_of[p.first];
        // Only pairs with both ends in the same component count, and NaN scores are ignored.
        if (c == SIZE_MAX || c != component_of[p.second] || std::isnan(p.score)) continue;
        scores[c] = std::min(scores[c], p.score);
    }
    return scores;
}

// Spans by start epoch then id; a component that makes no valid span is ungrouped instead.
void write_spans(UCTCandidateGroupingReport& report, const std::vector<Tracklet>& tracklets,
                 const std::vector<std::vector<std::size_t>>& components, const std::vector<double>& scores,
                 ExcludedSet& excluded) {
    for (std::size_t c = 0; c < components.size(); ++c) {
        // A component whose members share an id or lack observations makes no span, so its members
        // join excluded.
        auto span = make_span(tracklets, components[c], scores[c]);
        if (span)
            report.spans.push_back(std::move(*span));
        else
            excluded.insert(components[c].begin(), components[c].end());
    }
    std::ranges::sort(report.spans, [](const UCTCandidateSpan& x, const UCTCandidateSpan& y) {
        if (x.start_epoch != y.start_epoch) return x.start_epoch < y.start_epoch;
        return x.id < y.id;
    });
    // Excluded tracklets, including those from failed spans, are listed by id, with the index
    // breaking ties between equal ids.
    std::vector<std::size_t> ungrouped(excluded.begin(), excluded.end());
    std::ranges::sort(ungrouped, [&](std::size_t x, std::size_t y) {
        if (const auto c = tracklets[x].id <=> tracklets[y].id; c != 0) return c < 0;
        return x < y;
    });
    for (const std::size_t t : ungrouped) report.ungrouped_tracklet_ids.push_back(tracklets[t].id);
}

}  // namespace

time::TimeSpan elapsed_since(GroupingClock::time_point start) { return time::TimeSpan::from_seconds(seconds_since(start)); }

UCTCandidateGroupingReport assemble_candidate_spans(const std::vector<Tracklet>& tracklets,
                                                    const GroupingEvidence& evidence, ScoredPairs scored,
                                                    ExcludedSet excluded, const TimeOrderedIndex& index,
                                                    const UCTCandidateGroupingConfig& config,
                                                    const GroupingTimes& times) {
    const auto assembly_start = GroupingClock::now();
    const std::size_t n = tracklets.size();
    const auto scope = config.blocking().kind();
    // densify_components runs only for the SkyRateTime blocking kinds, and before the pair sets
    // are built, since everything below reads scored.
    if (scope == UCTPairBlockingKind::SkyRateTime || scope == UCTPairBlockingKind::SkyRateTimeOrOrbitPole)
        densify_components(scored, tracklets, evidence, index, config);

    IndexPairSet incompatible, compatible;
    for (const auto& p : scored.pairs) {
        // Out-of-range indices would overrun the per-tracklet vectors below, so they throw.
        if (p.first >= n || p.second >= n) throw std::logic_error("valid index has a fit");
        (p.verdict == PairVerdict::Incompatible ? incompatible : compatible).insert(ordered(p.first, p.second));
    }
    // A zero margin disables the ambiguity pass.
    if (config.ambiguity_score_margin() != 0.0)
        mark_ambiguous(scored, compatible, config.ambiguity_score_margin(), n, excluded);

    // Exclusions, ambiguity ones included, must be final before the Merger and the edge list are
    // built.
    Merger merger(tracklets, evidence, config, incompatible, excluded);
    for (const auto& edge : sorted_edges(tracklets, evidence, scored, excluded, merger.ordered_verify()))
        merger.offer(edge);
    auto components = merger.take_components();
    // FitCheckSplit then evicts members of merged components that still fail the check.
    if (const auto* fit_check = std::get_if<AssembleFitCheckSplit>(&config.assembly().variant))
        evict_worst_members(components, tracklets, evidence, fit_check->k_sigma);
    // Leftover recovery needs hypothesis clouds, and it receives the verification time
    // accumulator.
    if (config.leftover_recovery() && evidence.hypothesis_clouds)
        recover_leftovers(components, excluded, scored, incompatible, tracklets, evidence, config,
                          merger.verification_seconds);

    UCTCandidateGroupingReport report;
    // Scores are computed after eviction and recovery, so they reflect the final components.
    write_spans(report, tracklets, components, component_scores(components, scored, n), excluded);
    report.compatible_pair_count = scored.compatible;
    report.incompatible_pair_count = scored.incompatible;
    report.cannot_judge_pair_count = scored.cannot_judge;
    report.verification = merger.verification;
    report.stages.evidence = times.evidence;
    report.stages.scoring = times.scoring;
    report.stages.assembly = elapsed_since(assembly_start);
    // Verification time is reported on its own, although it was also spent inside the assembly
    // stage.
    report.stages.verification = time::TimeSpan::from_seconds(merger.verification_seconds);
    // Total duration from the pipeline's start.
    report.duration = elapsed_since(times.start);
    return report;
}

}  // namespace tarvelo::estimation
