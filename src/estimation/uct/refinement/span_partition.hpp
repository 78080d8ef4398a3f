#pragma once
// A span that joins several objects' tracklets (neighbours in one slot, members of a train in one
// plane) fits no one orbit, while each object's own tracklets do. Grouping cannot keep them apart:
// two tracklets of two such objects fit some orbit, and only three or more refuse it. Such a span
// is split into subsets of its tracklets that each fit one orbit, grown from pairs of them.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "estimation/uct/grouping/uct_candidate_span.hpp"
#include "estimation/uct/refinement/candidate_refinement.hpp"
#include "estimation/uct/uct_candidate.hpp"

namespace tarvelo::estimation {

// The first orbits of a subset of a span's tracklets, as orbit determination gives them, to try
// in order; empty when it gives none.
using SubsetSeed = std::function<std::vector<bodies::Satellite>(const UCTCandidateSpan&)>;

// The subsets of `span`'s tracklets that each fit one orbit, with their candidates. The earliest
// tracklet not yet placed is paired with each of the PARTITION_PARTNERS tracklets nearest it in
// time, each pair refined (side by side on the worker pool) from each of its seeds in turn until
// one refines; the first pair in that order that refines and grows into three or more tracklets
// (fewer cannot refuse a neighbour's) is kept with the candidate of its last refinement, and its
// tracklets are placed. A pair grows, nearest in time first, by each tracklet whose observations
// its orbit predicts within ten times their noise and with which it refines again, until no
// tracklet is added. A tracklet no subset keeps is set aside. At most `budget.subsets` subsets;
// no refinement starts once `budget.fits` are spent, but for the pairs of one tracklet, which
// start together. Each refinement is `refine_candidate` by `method` and `config`, with its
// acceptance tests.
inline constexpr std::size_t PARTITION_PARTNERS = 4;
// The budget of one span: PARTITION_SUBSETS subsets, PARTITION_FITS refinements; of a pool of
// leftover tracklets: as many subsets as it can hold and PARTITION_FITS_PER_TRACKLET refinements
// per tracklet.
inline constexpr std::size_t PARTITION_SUBSETS = 8;
inline constexpr std::size_t PARTITION_FITS = 96;
inline constexpr std::size_t PARTITION_FITS_PER_TRACKLET = 8;
struct PartitionBudget {
    std::size_t subsets = PARTITION_SUBSETS;
    std::size_t fits = PARTITION_FITS;
    [[nodiscard]] static PartitionBudget for_pool(std::size_t tracklets);
};
struct SpanSubset {
    UCTCandidateSpan span;
    UCTCandidate candidate;
};
[[nodiscard]] std::vector<SpanSubset> partition_span(const UCTCandidateSpan& span,
                                                       const ObservationsByTracklet& observations_by_tracklet,
                                                       const SubsetSeed& seed, UCTRefinementMethod method,
                                                       const UCTRefinementConfig& config,
                                                       const PartitionBudget& budget = {});

// The parts of a span that can each be one object where the whole is none: its passes (a
// tracklet starting more than PASS_GAP seconds after every earlier one ended opens a pass: one
// object manoeuvring between passes fits no one ballistic orbit, while each pass fits its own),
// and within a pass the tracklets that one sensor saw over the same time apart (one object is
// seen once at an instant, so two objects flying together lie in different parts). A tracklet
// joins the first part of its pass that holds no tracklet of its sensor overlapping it in time.
// Parts are named after their members and come in pass order; a span that nothing divides gives
// itself alone.
inline constexpr double PASS_GAP = 1800.0;  // s
[[nodiscard]] std::vector<UCTCandidateSpan> span_parts(const UCTCandidateSpan& span,
                                                       const ObservationsByTracklet& observations_by_tracklet);

// Whether some of the tracklets `a` and some of `b` were seen by one sensor over the same time
// (their detections interleaved, or two apart at one instant): two objects flying together.
[[nodiscard]] bool seen_alongside(std::span<const std::string> a, std::span<const std::string> b,
                                  const ObservationsByTracklet& observations_by_tracklet);

// Subsets of one object that different spans, or one span's set-aside tracklets, gave apart
// merged: `candidates` is parallel to `spans` (std::logic_error otherwise), and the first `given`
// are candidates of whole spans, which may take a subset. Taken by their associated observation
// count, most first, each subset with a member tracklet that a given candidate's or a larger kept
// subset's orbit predicts within ten times its noise (a neighbour's all miss by hundreds; one of
// the same object hours away from a short arc can miss by more) is refined together with it from
// that orbit, or failing that from the subset's own; when that refines, that candidate becomes
// the union's and the smaller is dropped (nothing). A given candidate is so joined with a larger
// (or, at equal counts, earlier) one: two spans of one object (passes of one night that grouping
// kept apart) give one candidate. A subset is also tried where its orbit and that candidate's lie
// within NEAR_ORBITS_KM of each other at its first detection (its own object a revolution later).
// Before that, each of the `set_aside` tracklets (no subset kept them) is taken by the first
// candidate in that order whose orbit predicts it within ten times its noise and refines with it.
// At most PARTITION_MERGE_CHECKS predictions of tracklets taken so, and as many of subsets merged.
// A join is refused where other candidates hold tracklets beside each of the two (one sensor's
// over the same time: a second object flying with the first) and the passes alone cannot tell
// which object is which: the neighbour flies within FLYING_TOGETHER_KM of a side (the force
// model drifts from the sky by a km or two over the hours between passes, so a swapped join
// failing to refine shows nothing), or further off where the tracklets beside each side join the
// other side as well. It is kept where the pair's geometry relative to each other shows it
// (pairs_directly, the drift being common to both objects): with the other object's tracklets
// beside each side held by one candidate (or by several that refine together, that object being
// in pieces too), held against the orbits of the two candidates and of those holders, one side's
// pass or both passes pair them as joined and neither refuses it; or, with
// the tracklets beside the two joined alike, the join's and that mirror's orbits pair one way
// each other pass of the two objects that other candidates hold, or that none holds (its
// detections parted by the orbit flying nearer each; a pass at the time of one the join holds
// shows nothing there). Where a side has no other
// candidate's tracklet beside it, the join is refused when two tracklets seen alongside each other
// (of different candidates, of none, or one of them the other side's) both lie within
// FLYING_TOGETHER_KM of the joined orbit: a second object flies with it, and a pass seen alone
// cannot tell which of the two it was. It is kept where each such side has tracklets beside it
// that no candidate holds, and these and the side's, held against the orbits of the candidate
// flying nearest them and of the other side, pair as joined (pairs_directly) and not swapped.
// `joins_grown_candidates`: each span is one candidate's passes, one member per sensor's pass
// (see refine_candidate).
inline constexpr std::size_t PARTITION_MERGE_CHECKS = 4096;
inline constexpr double NEAR_ORBITS_KM = 100.0;
inline constexpr double FLYING_TOGETHER_KM = 10.0;

// How far apart the two orbits fly at `epoch` [km]: nothing where either cannot be flown there.
[[nodiscard]] std::optional<double> orbits_apart_km(const bodies::Satellite& a, const bodies::Satellite& b,
                                                    const time::ModifiedJulianDate& epoch);
void merge_subsets(std::vector<UCTCandidateSpan>& spans, std::vector<std::optional<UCTCandidate>>& candidates,
                   std::size_t given, const ObservationsByTracklet& observations_by_tracklet,
                   UCTRefinementMethod method, const UCTRefinementConfig& config,
                   std::span<const std::string> set_aside = {}, bool joins_grown_candidates = false);

// A pass of two candidates flying together that no candidate holds, as a telescope's whose
// tracklets mix the two a second apart on one track, taken by each: the detections of
// `observations` that no candidate holds, in one sensor's pass, are parted by the orbit flying
// nearer each (within FLYING_TOGETHER_KM; not where a part holds two detections at one instant, or
// another candidate's detection over the pass lies as near either orbit: a third object), and
// where the parts pair as the two orbits (pairs_directly: the drift is common to both) each
// candidate is refined with its part as a piece of `pieces`, as a join of grown candidates is,
// and keeps it where that refines. `spans` hold each candidate's pieces, parallel to `candidates`
// (std::logic_error otherwise). Whether any candidate took a pass.
bool take_passes_of_pairs(std::vector<UCTCandidateSpan>& spans, std::vector<std::optional<UCTCandidate>>& candidates,
                          ObservationsByTracklet& pieces, std::span<const bodies::Observation> observations,
                          UCTRefinementMethod method, const UCTRefinementConfig& config);

}  // namespace tarvelo::estimation
