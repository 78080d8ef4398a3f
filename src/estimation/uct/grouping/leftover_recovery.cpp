/*
 * Gives excluded tracklets a second chance to join a multi-tracklet component. Each scored pair
 * between an excluded tracklet and a kept member of such a component is tallied per (leftover,
 * component), and one incompatible verdict bars that component. Components that pass the
 * extrapolation window become candidates, ranked by mean score. Only the top candidate of each
 * leftover is verified, and only when it beats the runner-up by the ambiguity margin. Verified
 * leftovers are then placed greedily, best mean first.
 */
#include "estimation/uct/grouping/leftover_recovery.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "estimation/uct/grouping/merge_verification.hpp"

namespace tarvelo::estimation {

namespace {

// Sentinel for "in no multi-tracklet component" in span_of and "no best partner yet" in
// Entry::best.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// Tally for one (leftover, component). It holds the sum and count of non-incompatible pair scores,
// and the highest-scoring partner, with ties going to the smaller id. It also records whether any
// pair was incompatible, which disqualifies the component.
struct Entry {
    double sum = 0.0;
    std::uint64_t count = 0;
    std::size_t best = NONE;
    double best_score = -std::numeric_limits<double>::infinity();
    bool incompatible = false;
};

struct RecoveryCandidate {
    double mean;
    std::size_t component;
    std::size_t best;
};

// Seconds from earlier to later, which are negative when later precedes earlier. The result is NaN
// when sub gives no span.
double seconds_or_nan(const time::ModifiedJulianDate& later, const time::ModifiedJulianDate& earlier) {
    const auto span = later.sub(earlier);
    return span ? span->in_seconds() : std::nan("");
}

}  // namespace

void recover_leftovers(std::vector<std::vector<std::size_t>>& components, ExcludedSet& excluded,
                       const ScoredPairs& scored, const IndexPairSet& incompatible,
                       const std::vector<Tracklet>& tracklets, const GroupingEvidence& evidence,
                       const UCTCandidateGroupingConfig& config, double& verification_seconds) {
    const auto& recovery = config.leftover_recovery();
    if (!recovery || !evidence.hypothesis_clouds) return;
    // Only members of components with two or more tracklets get an entry, so a leftover can never
    // join a singleton.
    std::vector<std::size_t> span_of(tracklets.size(), NONE);
    for (std::size_t c = 0; c < components.size(); ++c)
        if (components[c].size() > 1)
            for (const std::size_t m : components[c]) span_of[m] = c;

    // The ordered map makes the candidate lists below come out in ascending leftover and component
    // order, whatever the pair order.
    std::map<std::pair<std::size_t, std::size_t>, Entry> entries;  // (leftover, component), ordered
    for (const auto& p : scored.pairs)
        for (const auto& [l, partner] : {std::pair{p.first, p.second}, std::pair{p.second, p.first}}) {
            // Counts only pairs whose other end is a kept member of a multi-tracklet component.
            // Pairs between two leftovers, or with an excluded partner, are ignored.
            if (!excluded.contains(l) || excluded.contains(partner) || span_of[partner] == NONE) continue;
            auto& e = entries[{l, span_of[partner]}];
            if (p.verdict == PairVerdict::Incompatible) {
                e.incompatible = true;
                continue;
            }
            e.sum += p.score;
            ++e.count;
            // Example: partners X (score 0.7) and Y (score 0.7) with Y's id smaller; after both,
            // best is Y.
            if (e.best == NONE || p.score > e.best_score ||
                (p.score == e.best_score && tracklets[partner].id < tracklets[e.best].id)) {
                e.best = partner;
                e.best_score = p.score;
            }
        }

    const double max_extrapolation = recovery->max_extrapolation.in_seconds();
    std::map<std::size_t, std::vector<RecoveryCandidate>> candidates;  // by leftover, ascending
    for (const auto& [key, e] : entries) {
        const auto [l, c] = key;
        // A component is dropped for this leftover on any incompatible pair, no scored pair, no
        // fit for the leftover, or no members.
        if (e.incompatible || e.count == 0 || !evidence.fits[l] || components[c].empty()) continue;
        std::optional<time::ModifiedJulianDate> start, end;
        for (const std::size_t m : components[c]) {
            const auto& obs = tracklets[m].observations;
            if (obs.empty()) continue;
            if (!start || obs.front().epoch() < *start) start = obs.front().epoch();
            if (!end || *end < obs.back().epoch()) end = obs.back().epoch();
        }
        // Components whose members have no observations have no time window and cannot be
        // candidates.
        if (!start) continue;
        const auto& epoch = evidence.fits[l]->epoch;
        // before is the time from the fit epoch to the window start; after is from the window end
        // to the epoch. An epoch inside the window makes both negative. Example: an epoch 600 s
        // past the end gives after = 600 and before < 0, so gap = 600.
        const double before = seconds_or_nan(*start, epoch), after = seconds_or_nan(epoch, *end);
        const double gap = std::isnan(before) ? after : std::max(before, after);
        // Written so that a NaN gap, which arises only when both spans fail, never passes.
        if (max_extrapolation >= gap)
            candidates[l].push_back({e.sum / static_cast<double>(e.count), c, e.best});
    }

    // Ties between equal means fall to the component whose smallest member id is smaller.
    const auto smallest_id = [&](std::size_t c) {
        const std::string* best = &tracklets[components[c].front()].id;
        for (const std::size_t m : components[c])
            if (tracklets[m].id < *best) best = &tracklets[m].id;
        return *best;
    };
    struct Accepted {
        std::size_t leftover, component;
        double mean;
    };
    std::vector<Accepted> accepted;
    for (auto& [l, list] : candidates) {
        std::ranges::stable_sort(list, [&](const RecoveryCandidate& x, const RecoveryCandidate& y) {
            if (x.mean != y.mean) return x.mean > y.mean;
            return smallest_id(x.component) < smallest_id(y.component);
        });
        // Example: margin 0.1 with means 0.8 and 0.75 leaves a difference of 0.05, so the leftover
        // is skipped outright rather than sent to the runner-up.
        if (list.size() >= 2 && config.ambiguity_score_margin() > list[0].mean - list[1].mean) continue;
        const auto started = std::chrono::steady_clock::now();
        const std::size_t single[] = {l};
        // Verifies the top component against the leftover alone. The best-scoring partner seeds
        // the fit as a and the leftover as b.
        const auto outcome = verify_merge(tracklets, evidence.hypothesis_clouds, evidence.orbit_evidence,
                                          recovery->gate_chi2, components[list[0].component], single, list[0].best, l,
                                          recovery->max_pairs);
        // Wall time is added whatever the outcome.
        verification_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (outcome == MergeVerification::Verified) accepted.push_back({l, list[0].component, list[0].mean});
    }

    // Higher agreement is placed first, and ties go by leftover id so the placement order does not
    // depend on input order.
    std::ranges::stable_sort(accepted, [&](const Accepted& x, const Accepted& y) {
        if (x.mean != y.mean) return x.mean > y.mean;
        return tracklets[x.leftover].id < tracklets[y.leftover].id;
    });
    // Leftovers added to each component in this pass. Clashes are checked only against these,
    // since incompatibility with the original members already disqualified the candidate above.
    std::map<std::size_t, std::vector<std::size_t>> placed;
    for (const auto& a : accepted) {
        auto& here = placed[a.component];
        const bool clash = std::ranges::any_of(here, [&](std::size_t other) {
            // minmax gives the (smaller, larger) order IndexPairSet stores.
            return incompatible.contains(std::minmax(other, a.leftover));
        });
        if (clash) continue;
        components[a.component].push_back(a.leftover);
        here.push_back(a.leftover);
        excluded.erase(a.leftover);
    }
    // Only components that received leftovers are re-sorted by id; the rest keep their order.
    for (const auto& [c, _] : placed)
        std::ranges::sort(components[c], [&](std::size_t x, std::size_t y) { return tracklets[x].id < tracklets[y].id; });
}

}  // namespace tarvelo::estimation
