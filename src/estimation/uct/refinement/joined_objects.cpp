/*
 * Indexes every observation by id and takes the candidates from most associated observations to
 * fewest. Each candidate of two or more member tracklets has each member's kept observations
 * judged against every earlier kept candidate's orbit, but only inside that candidate's observed
 * interval. A split verdict strips the members that fit and refines the rest from the candidate's
 * own satellite; a failed refinement drops the candidate. Survivors with a known interval become
 * judges for later candidates, and tracklet_gate_statistic, which sums per-observation gate
 * statistics, is also used by the neighbour check.
 */
#include "estimation/uct/refinement/joined_objects.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "bodies/sensor/observation_residual.hpp"
#include "estimation/batch_least_squares/group_consistency.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::Observation;
using time::ModifiedJulianDate;

// Outside carries no evidence: an empty member, an observation outside the interval, or a
// statistic that cannot be formed. Only a mix of Fits and Refused triggers a split.
enum class Verdict { Outside, Fits, Refused };

struct Interval {
    ModifiedJulianDate first;
    ModifiedJulianDate last;
};

// The epochs of the candidate's associated observations span this; nothing when none is known.
std::optional<Interval> observed_interval(const UCTCandidate& candidate,
                                          const std::unordered_map<std::string, const Observation*>& by_id) {
    std::optional<Interval> out;
    for (const auto& id : candidate.associated_observation_ids) {
        const auto it = by_id.find(id);
        if (it == by_id.end()) continue;
        const auto& epoch = it->second->epoch();
        // The first known epoch seeds both ends. Ids missing from by_id are skipped, so a
        // candidate with no known id gets no interval and never judges another.
        if (!out)
            out = Interval{epoch, epoch};
        else
            out = Interval{std::min(out->first, epoch), std::max(out->last, epoch)};
    }
    return out;
}

// A member tracklet's kept observations against another candidate's orbit: only inside that
// candidate's observed interval, where its orbit is fitted rather than extrapolated, is a misfit
// evidence. A prediction or residual that cannot be formed gives no verdict either.
Verdict judge(const std::vector<const Observation*>& member, const UCTCandidate& other, const Interval& interval) {
    if (member.empty()) return Verdict::Outside;
    // The interval is closed, and a single observation outside it makes the whole member Outside.
    for (const Observation* o : member)
        if (o->epoch() < interval.first || interval.last < o->epoch()) return Verdict::Outside;
    // tracklet_gate_statistic takes the orbit by non-const reference, so each call works on its
    // own copy and leaves the shared candidate untouched while members are judged in parallel.
    bodies::Satellite orbit = other.satellite;  // caches what it integrates on the way
    const auto statistic = tracklet_gate_statistic(member, orbit);
    if (!statistic) return Verdict::Outside;
    // Degrees are the summed channels. For example, two observations of two channels each are
    // tested against the 99.9 % point with 4 degrees.
    return statistic->value <= chi_square_upper_999(static_cast<double>(statistic->degrees)) ? Verdict::Fits
                                                                                            : Verdict::Refused;
}

// The span's members with their kept observations in time order (for the orbit's cache).
std::vector<std::vector<const Observation*>> kept_members(const UCTCandidateSpan& span, const UCTCandidate& candidate,
                                                         const ObservationsByTracklet& observations_by_tracklet) {
    // Only observations the fit kept count; those it shed never vote.
    const std::unordered_set<std::string> kept(candidate.associated_observation_ids.begin(),
                                               candidate.associated_observation_ids.end());
    std::vector<std::vector<const Observation*>> out;
    // One entry per member, even an empty one, keeps out index-parallel with span.tracklet_ids,
    // which the split relies on.
    for (const auto& id : span.tracklet_ids) {
        auto& member = out.emplace_back();
        if (const auto it = observations_by_tracklet.find(id); it != observations_by_tracklet.end())
            for (const auto& o : it->second)
                if (kept.contains(o.id)) member.push_back(&o);
        std::ranges::stable_sort(member, [](const Observation* a, const Observation* b) { return a->epoch() < b->epoch(); });
    }
    return out;
}

}  // namespace

std::optional<GateStatistic> tracklet_gate_statistic(const std::vector<const Observation*>& member,
                                                     bodies::Satellite& orbit) {
    GateStatistic total;
    for (const Observation* o : member) {
        // Any failed prediction, residual or statistic abandons the whole sum rather than
        // returning a partial one with fewer degrees.
        const auto state = orbit.get_state_at_epoch(o->epoch(), frames::ReferenceFrame::TEME);
        if (!state) return std::nullopt;
        const auto residual = bodies::ObservationResidual::from_expected_state(*o, *state);
        if (!residual) return std::nullopt;
        const auto statistic = gate_statistic_with_degrees(*o, *residual);
        if (!statistic) return std::nullopt;
        total.value += statistic->value;
        total.degrees += statistic->degrees;
    }
    return total;
}

std::vector<std::size_t> separate_joined_objects(std::vector<std::optional<UCTCandidate>>& candidates,
                                                 std::span<const UCTCandidateSpan> spans,
                                                 const ObservationsByTracklet& observations_by_tracklet,
                                                 UCTRefinementMethod method, const UCTRefinementConfig& config) {
    // Candidates and spans are indexed by the same i throughout.
    if (candidates.size() != spans.size()) throw std::logic_error("candidates and spans must be parallel slices");
    std::unordered_map<std::string, const Observation*> by_id;
    // try_emplace keeps the first observation seen under a repeated id.
    for (const auto& [tracklet, observations] : observations_by_tracklet)
        for (const auto& o : observations) by_id.try_emplace(o.id, &o);

    const auto count = [&](std::size_t i) { return candidates[i] ? candidates[i]->associated_observation_ids.size() : 0; };
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Missing candidates count 0 and sink to the end; ties keep their position. For example,
    // counts [5, 9, 5] give the order [1, 0, 2].
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return count(a) > count(b); });

    std::vector<std::size_t> dropped;
    std::vector<std::size_t> existing;  // kept, in order, with their observed intervals
    std::vector<Interval> intervals;
    for (const std::size_t i : order) {
        if (!candidates[i]) continue;
        UCTCandidateSpan span = spans[i];
        auto members = kept_members(span, *candidates[i], observations_by_tracklet);
        // The size test is re-read after each split because the span shrinks. The loop then moves
        // on to the next judge with the reduced members.
        for (std::size_t k = 0; k < existing.size() && span.tracklet_ids.size() >= 2; ++k) {
            parallel::checkpoint();
            std::vector<Verdict> verdicts(members.size());
            parallel::parallel_for(members.size(), [&](std::size_t m) {
                verdicts[m] = judge(members[m], *candidates[existing[k]], intervals[k]);
            });
            // All members fitting means the same object, and none fitting means no evidence; only
            // a mix shows a join.
            if (std::ranges::find(verdicts, Verdict::Fits) == verdicts.end() ||
                std::ranges::find(verdicts, Verdict::Refused) == verdicts.end())
                continue;
            UCTCandidateSpan rest = span;
            rest.tracklet_ids.clear();
            for (std::size_t m = 0; m < members.size(); ++m)
                if (verdicts[m] != Verdict::Fits) rest.tracklet_ids.push_back(span.tracklet_ids[m]);
            candidates[i] = refine_candidate(rest, candidates[i]->satellite, observations_by_tracklet, method, config);
            // A rest that does not refine leaves the candidate empty, so it is dropped below.
            if (!candidates[i]) break;
            span = std::move(rest);
            // The new fit may keep different observations, so the members are rebuilt before the
            // next judge.
            members = kept_members(span, *candidates[i], observations_by_tracklet);
        }
        if (!candidates[i]) {
            dropped.push_back(i);
            continue;
        }
        if (const auto interval = observed_interval(*candidates[i], by_id)) {
            existing.push_back(i);
            intervals.push_back(*interval);
        }
    }
    // The order was by count, so the positions are sorted back to ascending.
    std::ranges::sort(dropped);
    return dropped;
}

}  // namespace tarvelo::estimation
