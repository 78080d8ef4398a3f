// The UCT candidate generation pipeline: de-duplication, one reference frame, catalogue
// pre-filter, tracklet formation and fitting, candidate grouping, orbit determination per span,
// refinement, expansion against the leftover pool, catalogue post-check, report. Only an exhausted
// memory, a broken internal invariant or a cancelled long call (between stages and work items)
// stops a run; every data problem drops or leaves unchanged the item concerned.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bodies/earth_model.hpp"
#include "estimation/tracklets/tracklet_fitting.hpp"
#include "estimation/tracklets/tracklet_formation.hpp"
#include "estimation/tracklets/tracklet_formation_deliveries.hpp"
#include "eop/time_conversion.hpp"
#include "estimation/uct/expansion/candidate_refit.hpp"
#include "estimation/uct/expansion/expansion_stage.hpp"
#include "estimation/uct/grouping/candidate_grouping.hpp"
#include "estimation/uct/grouping/span_assembly.hpp"
#include "estimation/uct/pipeline/catalog_checks.hpp"
#include "estimation/uct/pipeline/preload_uct_assets.hpp"
#include "estimation/uct/pipeline/uct_candidate_generator.hpp"
#include "estimation/uct/pipeline/uct_iod_stage.hpp"
#include "estimation/uct/refinement/candidate_refinement.hpp"
#include "estimation/uct/refinement/joined_objects.hpp"
#include "estimation/uct/refinement/neighbour_check.hpp"
#include "estimation/uct/refinement/span_partition.hpp"
#include "estimation/uct/sightings_at_once.hpp"
#include "parallel/long_call.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::Observation;

// Below this many tracklets a parallel map costs more than the fits it spreads.
constexpr std::size_t PARALLEL_FIT_TRACKLETS = 4096;

// Both sides compare as given: the curvature gates both absent or both present and equal.
bool same_bounds(const ARBounds& a, const ARBounds& b) {
    return a.perigee_altitude_min == b.perigee_altitude_min && a.apogee_altitude_max == b.apogee_altitude_max &&
           a.eccentricity_max == b.eccentricity_max && a.curvature_k_sigma == b.curvature_k_sigma;
}

std::vector<std::optional<TrackletFit>> fit_tracklets(const std::vector<Tracklet>& tracklets) {
    if (tracklets.size() >= PARALLEL_FIT_TRACKLETS) return fit_parallel(tracklets);
    std::vector<std::optional<TrackletFit>> fits;
    fits.reserve(tracklets.size());
    for (const auto& t : tracklets) {
        parallel::checkpoint(static_cast<double>(fits.size()) / static_cast<double>(tracklets.size()));
        fits.push_back(fit(t));
    }
    return fits;
}

// The first delivery of every id whose deliveries agree, in first-seen order; nothing when no
// delivery was dropped, so that a clean batch is used as it is instead of copied.
std::optional<std::vector<Observation>> deduplicated_copy(const std::vector<Observation>& input) {
    const auto deliveries = dedupe_observation_deliveries(input);
    if (deliveries.accepted.size() == input.size()) return std::nullopt;
    std::vector<Observation> copy;
    copy.reserve(deliveries.accepted.size());
    for (const Observation* o : deliveries.accepted) copy.push_back(*o);
    return copy;
}

// The observations in the frame of the first one, or nothing when they all share it. Correct
// sightings of one object in two frames differ by the precession between the frames (a fraction
// of a degree): formation would split the object, and the pre-filter's collections, which hold a
// single frame, would be dropped. A sighting that cannot be brought over is left out of the run,
// as a conflicting delivery is.
std::optional<std::vector<Observation>> in_one_frame(const std::vector<Observation>& observations) {
    if (observations.empty()) return std::nullopt;
    const frames::ReferenceFrame frame = observations.front().topocentric_state.reference_frame;
    const auto in_frame = [&](const Observation& o) { return o.topocentric_state.reference_frame == frame; };
    if (std::ranges::all_of(observations, in_frame)) return std::nullopt;
    // A sensor has one position at an epoch, and a collection holds one observer: a converted
    // sighting takes the observer of one given in the frame, from which it differs by rounding.
    using Sighting = std::tuple<std::int64_t, std::int64_t, time::TimeSystem, std::string>;
    const auto sighting = [](const Observation& o) {
        return Sighting{o.epoch().days, o.epoch().nanoseconds, o.epoch().time_system, o.sensor.id};
    };
    std::map<Sighting, const elements::CartesianState*> observers;
    for (const auto& o : observations)
        if (in_frame(o)) observers.try_emplace(sighting(o), &o.topocentric_state.origin_state);
    std::vector<Observation> out;
    out.reserve(observations.size());
    for (const auto& o : observations) {
        if (in_frame(o)) {
            out.push_back(o);
        } else if (auto moved = o.topocentric_state.to_frame(frame)) {
            out.push_back(o);
            out.back().topocentric_state = std::move(*moved);
            if (const auto given = observers.find(sighting(o)); given != observers.end())
                out.back().topocentric_state.origin_state = *given->second;
        }
    }
    return out;
}

// The kept spans with their seeds, parallel, and the particles behind them.
struct SeededSpans {
    std::vector<UCTCandidateSpan> spans;
    std::vector<bodies::Satellite> seeds;
    std::vector<std::size_t> index;  // of each kept span in grouping's span list
    std::uint64_t particle_count = 0;
};

// Why a span yields no candidate, as the diagnostics list it.
constexpr const char* NO_SEED = "no orbit determination seed: no fitted tracklet or admissible hypothesis";
constexpr const char* REFINEMENT_FAILED = "refinement failed from every seed";
constexpr const char* JOINED_OBJECTS =
    "joins tracklets of a larger candidate's object with others it refuses; the others do not refine alone";
constexpr const char* PAIRING_UNSHOWN =
    "each of its passes was seen beside another object's: which pass is whose is not shown";

SeededSpans solve_spans(const UCTCandidateGenerator& g, const std::vector<UCTCandidateSpan>& spans,
                        const std::unordered_map<std::string, TrackletFit>& fits,
                        const std::unordered_map<std::string, HypothesisCloud>& clouds, double mu,
                        std::vector<const char*>& why_lost) {
    auto solved = parallel::parallel_map<std::optional<SpanSeed>>(spans.size(), [&](std::size_t i) {
        return UCTIODDispatcher::solve_span(spans[i], fits, clouds, g.ar_bounds, g.ar_sampling, g.iod_method, mu);
    });
    SeededSpans out;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!solved[i]) {
            why_lost[i] = NO_SEED;
            continue;
        }
        out.spans.push_back(spans[i]);
        out.index.push_back(i);
        out.seeds.push_back(std::move(solved[i]->satellite));
        out.particle_count += solved[i]->particle_count;
    }
    return out;
}

// The candidates of the subsets of the leftover tracklets (those of the spans left without a
// candidate and those grouping left ungrouped, less the tracklets a candidate already holds) that
// fit one orbit each; a span one of whose tracklets a subset takes is no longer lost. The
// candidates of lost spans' parts (`lost_parts`) are taken as such subsets. A subset of the
// object of a refined candidate joins that candidate.
std::vector<UCTCandidate> partition_lost_spans(const UCTCandidateGenerator& g,
                                               const UCTCandidateGroupingReport& grouping,
                                               const SeededSpans& seeded,
                                               std::vector<std::optional<UCTCandidate>>& refined,
                                               std::vector<SpanSubset> lost_parts,
                                               const ObservationsByTracklet& observations_by_tracklet,
                                               const std::unordered_map<std::string, TrackletFit>& fits,
                                               const std::unordered_map<std::string, HypothesisCloud>& clouds,
                                               double mu, std::vector<const char*>& why_lost) {
    std::unordered_set<std::string> held;
    for (const auto& c : refined)
        if (c) held.insert(c->associated_observation_ids.begin(), c->associated_observation_ids.end());
    for (const auto& part : lost_parts)
        held.insert(part.candidate.associated_observation_ids.begin(), part.candidate.associated_observation_ids.end());
    // Each leftover tracklet with the grouping span it came from (none for an ungrouped one).
    std::unordered_map<std::string, std::optional<std::size_t>> origin;
    const auto offer = [&](const std::string& tracklet_id, std::optional<std::size_t> span) {
        const auto it = observations_by_tracklet.find(tracklet_id);
        if (it == observations_by_tracklet.end() || it->second.empty() ||
            std::ranges::any_of(it->second, [&](const Observation& o) { return held.contains(o.id); }))
            return;
        origin.emplace(tracklet_id, span);
    };
    for (std::size_t i = 0; i < grouping.spans.size(); ++i)
        for (const auto& id : grouping.spans[i].tracklet_ids) offer(id, i);
    for (const auto& id : grouping.ungrouped_tracklet_ids) offer(id, std::nullopt);
    UCTCandidateSpan pool;
    for (const auto& [id, span] : origin) pool.tracklet_ids.push_back(id);
    std::ranges::sort(pool.tracklet_ids);
    std::optional<time::ModifiedJulianDate> first, last;
    for (const auto& id : pool.tracklet_ids)
        for (const auto& o : observations_by_tracklet.at(id)) {
            if (!first || o.epoch() < *first) first = o.epoch();
            if (!last || *last < o.epoch()) last = o.epoch();
        }
    std::vector<SpanSubset> parts;
    if (first && pool.tracklet_ids.size() >= 3) {
        pool.start_epoch = *first;
        pool.end_epoch = *last;
        // Two tracklets of a train member are seeded from their sightings first: their clouds'
        // closest pair, a coarse orbit, does not converge on a low object seen minutes apart.
        const SubsetSeed seed = [&](const UCTCandidateSpan& subset) {
            std::vector<bodies::Satellite> out;
            std::vector<const Observation*> sightings;
            for (const auto& id : subset.tracklet_ids)
                for (const auto& o : observations_by_tracklet.at(id)) sightings.push_back(&o);
            if (auto state = UCTIODDispatcher::solve_sightings(subset, std::move(sightings), g.iod_method, mu))
                out.push_back(std::move(*state));
            if (auto solved =
                    UCTIODDispatcher::solve_span(subset, fits, clouds, g.ar_bounds, g.ar_sampling, g.iod_method, mu))
                out.push_back(std::move(solved->satellite));
            return out;
        };
        parts = partition_span(pool, observations_by_tracklet, seed, g.refinement, g.refinement_config,
                               PartitionBudget::for_pool(pool.tracklet_ids.size()));
    }
    // A subset of leftovers can join a tracklet of one object with two of its neighbour and still
    // fit; a larger subset that explains some of them shows it.
    std::vector<UCTCandidateSpan> spans;
    std::vector<std::optional<UCTCandidate>> subsets;
    for (auto& part : lost_parts) {
        spans.push_back(std::move(part.span));
        subsets.emplace_back(std::move(part.candidate));
    }
    const std::size_t part_count = spans.size();
    for (auto& part : parts) {
        spans.push_back(std::move(part.span));
        subsets.emplace_back(std::move(part.candidate));
    }
    (void)separate_joined_objects(subsets, spans, observations_by_tracklet, g.refinement, g.refinement_config);
    for (std::size_t k = part_count; k < subsets.size(); ++k)
        if (subsets[k])
            for (const auto& id : spans[k].tracklet_ids)
                if (const auto span = origin.at(id)) why_lost[*span] = nullptr;
    // Subsets of one object that different spans gave apart, or whose other tracklets a whole
    // span's candidate holds, become its one candidate.
    std::vector<UCTCandidateSpan> all_spans;
    std::vector<std::optional<UCTCandidate>> all;
    std::vector<std::size_t> given;
    for (std::size_t i = 0; i < refined.size(); ++i)
        if (refined[i]) {
            all_spans.push_back(seeded.spans[i]);
            all.push_back(std::move(refined[i]));
            given.push_back(i);
        }
    all_spans.insert(all_spans.end(), spans.begin(), spans.end());
    all.insert(all.end(), std::make_move_iterator(subsets.begin()), std::make_move_iterator(subsets.end()));
    std::unordered_set<std::string> kept;
    for (const auto& span : spans) kept.insert(span.tracklet_ids.begin(), span.tracklet_ids.end());
    std::vector<std::string> set_aside;
    for (const auto& id : pool.tracklet_ids)
        if (!kept.contains(id)) set_aside.push_back(id);
    merge_subsets(all_spans, all, given.size(), observations_by_tracklet, g.refinement, g.refinement_config,
                  set_aside);
    for (std::size_t k = 0; k < given.size(); ++k) refined[given[k]] = std::move(all[k]);
    std::vector<UCTCandidate> out;
    for (std::size_t k = given.size(); k < all.size(); ++k)
        if (all[k]) out.push_back(std::move(*all[k]));
    return out;
}

// The candidates of the parts of the spans left without one (their passes, and the tracklets
// one sensor saw at once apart): a span can join passes of one object that no ballistic orbit
// joins, or two objects flying together, whose parts each refine. A span one of whose parts
// refines is no longer lost.
std::vector<SpanSubset> refine_lost_parts(const UCTCandidateGenerator& g, const SeededSpans& seeded,
                                          const std::vector<std::optional<UCTCandidate>>& refined,
                                          const ObservationsByTracklet& observations_by_tracklet,
                                          const std::unordered_map<std::string, TrackletFit>& fits,
                                          const std::unordered_map<std::string, HypothesisCloud>& clouds, double mu,
                                          std::vector<const char*>& why_lost) {
    std::vector<UCTCandidateSpan> parts;
    std::vector<std::size_t> origin;  // the position of each part's span in the seeded spans
    for (std::size_t i = 0; i < refined.size(); ++i) {
        if (refined[i] || seeded.spans[i].tracklet_ids.size() < 2) continue;
        auto divided = span_parts(seeded.spans[i], observations_by_tracklet);
        if (divided.size() < 2) continue;
        for (auto& part : divided) {
            parts.push_back(std::move(part));
            origin.push_back(i);
        }
    }
    if (parts.empty()) return {};
    std::vector<const char*> unused(parts.size(), nullptr);
    const SeededSpans part_seeds = solve_spans(g, parts, fits, clouds, mu, unused);
    const FallbackSeeds fallback = [&](std::size_t k) {
        return UCTIODDispatcher::fallback_seeds(part_seeds.spans[k], fits, clouds, g.ar_bounds, g.ar_sampling,
                                                g.iod_method, mu);
    };
    auto candidates = refine_spans(part_seeds.spans, part_seeds.seeds, observations_by_tracklet, g.refinement,
                                   g.refinement_config, fallback);
    std::vector<SpanSubset> out;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (!candidates[k]) continue;
        why_lost[seeded.index[origin[part_seeds.index[k]]]] = nullptr;
        out.push_back({part_seeds.spans[k], std::move(*candidates[k])});
    }
    return out;
}

// The refined spans whose every pass some other span's tracklet was seen beside (one sensor over
// the same time: a second object flying with it). Two objects a few km apart on one orbit fit one
// orbit whichever way grouping paired their passes, so such a span's refinement does not show its
// passes are one object's. Its passes are refined apart instead, and joined only where the join's
// checks tell the pair apart (merge_subsets).
std::vector<std::size_t> pairing_unshown(const std::vector<std::optional<UCTCandidate>>& refined,
                                         const std::vector<UCTCandidateSpan>& spans,
                                         const ObservationsByTracklet& observations_by_tracklet) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < refined.size(); ++i) {
        if (!refined[i]) continue;
        parallel::checkpoint();
        const auto passes = span_parts(spans[i], observations_by_tracklet);
        if (passes.size() < 2) continue;
        const auto beside_another = [&](const UCTCandidateSpan& pass) {
            for (std::size_t j = 0; j < spans.size(); ++j) {
                // Only a span over the pass's time can have been seen beside it.
                if (j == i || spans[j].end_epoch < pass.start_epoch || pass.end_epoch < spans[j].start_epoch) continue;
                if (seen_alongside(pass.tracklet_ids, spans[j].tracklet_ids, observations_by_tracklet)) return true;
            }
            return false;
        };
        if (std::ranges::all_of(passes, beside_another)) out.push_back(i);
    }
    return out;
}

// The candidates of the seeded spans in span order. A span whose seed does not converge is tried
// from its fallback seeds before it is given up as lost, with the reason its last converged fit
// was refused where there is one; a candidate that joins another candidate's object with a second
// one is split or lost.
std::vector<UCTCandidate> refine_seeded(const UCTCandidateGenerator& g, const UCTCandidateGroupingReport& grouping,
                                        const SeededSpans& seeded,
                                        const ObservationsByTracklet& observations_by_tracklet,
                                        const std::unordered_map<std::string, TrackletFit>& fits,
                                        const std::unordered_map<std::string, HypothesisCloud>& clouds, double mu,
                                        std::vector<const char*>& why_lost) {
    const FallbackSeeds fallback = [&](std::size_t i) {
        return UCTIODDispatcher::fallback_seeds(seeded.spans[i], fits, clouds, g.ar_bounds, g.ar_sampling,
                                                g.iod_method, mu);
    };
    std::vector<const char*> refused;
    auto refined = refine_spans(seeded.spans, seeded.seeds, observations_by_tracklet, g.refinement,
                                g.refinement_config, fallback, &refused);
    for (const std::size_t i : separate_joined_objects(refined, seeded.spans, observations_by_tracklet, g.refinement,
                                                       g.refinement_config))
        why_lost[seeded.index[i]] = JOINED_OBJECTS;
    for (const std::size_t i : pairing_unshown(refined, seeded.spans, observations_by_tracklet)) {
        refined[i].reset();
        why_lost[seeded.index[i]] = PAIRING_UNSHOWN;
    }
    for (std::size_t i = 0; i < refined.size(); ++i)
        if (!refined[i] && !why_lost[seeded.index[i]])
            why_lost[seeded.index[i]] = refused[i] ? refused[i] : REFINEMENT_FAILED;
    auto parts = refine_lost_parts(g, seeded, refined, observations_by_tracklet, fits, clouds, mu, why_lost);
    auto subsets = partition_lost_spans(g, grouping, seeded, refined, std::move(parts), observations_by_tracklet, fits,
                                        clouds, mu, why_lost);
    std::vector<UCTCandidate> candidates;
    for (auto& c : refined)
        if (c) candidates.push_back(std::move(*c));
    for (auto& subset : subsets) candidates.push_back(std::move(subset));
    return candidates;
}

std::unordered_set<std::string> associated_ids(const std::vector<UCTCandidate>& candidates) {
    std::unordered_set<std::string> ids;
    for (const auto& c : candidates)
        ids.insert(c.associated_observation_ids.begin(), c.associated_observation_ids.end());
    return ids;
}

std::vector<Observation> unowned(const std::vector<Observation>& observations,
                                 const std::unordered_set<std::string>& owned) {
    std::vector<Observation> out;
    for (const auto& o : observations)
        if (!owned.contains(o.id)) out.push_back(o);
    return out;
}

// Candidates of one object joined once expansion has grown them. Before expansion a candidate of
// a few detections of one pass can fly far from its object an hour away (1,700 km for five radar
// detections), so its other pass's candidate was never tried with it; grown to the whole pass,
// both orbits lie close and the join is judged on them. A candidate stands for the detections it
// holds, each sensor's pass of them as one piece (a tracklet of the joint refinement, which then
// fits the two candidates' detections and keeps apart two candidates one sensor saw over the same
// time). A pass seen in one detection is left out: expansion's gate takes a close neighbour's
// detection so (one of TerraSAR-X's in a TanDEM-X candidate), and the joint refinement would
// refuse the whole join for it. A candidate that joins nothing stays as expansion left it.
//
// Returns the joined candidates with the passes of pairs that no candidate holds taken by each
// (take_passes_of_pairs), where one was; `candidates` become the joined ones without them.
std::optional<std::vector<UCTCandidate>> join_grown_candidates(const UCTCandidateGenerator& g,
                                                               std::vector<UCTCandidate>& candidates,
                                                               const std::vector<Observation>& passed) {
    if (candidates.size() < 2) return std::nullopt;
    const ObservationIndex index = index_observations(passed);
    ObservationsByTracklet pieces;
    std::vector<UCTCandidateSpan> spans(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        std::vector<const Observation*> held;
        for (const auto& id : candidates[k].associated_observation_ids)
            if (const auto it = index.find(id); it != index.end()) held.push_back(it->second);
        // Every candidate's detections passed the pre-filter; one that did not cannot be judged.
        if (held.empty() || held.size() != candidates[k].associated_observation_ids.size()) return std::nullopt;
        std::ranges::stable_sort(held, [](const Observation* a, const Observation* b) { return a->epoch() < b->epoch(); });
        std::unordered_map<std::string, std::pair<std::size_t, time::ModifiedJulianDate>> pass;  // by sensor
        UCTCandidateSpan& span = spans[k];
        span.start_epoch = held.front()->epoch();
        span.end_epoch = held.back()->epoch();
        for (const Observation* o : held) {
            auto [it, first] = pass.try_emplace(o->sensor.id, 0, o->epoch());
            auto& [count, last] = it->second;
            if (!first && eop::elapsed_seconds(o->epoch(), last).value_or(PASS_GAP + 1.0) > PASS_GAP) ++count;
            last = o->epoch();
            const std::string piece = std::to_string(k) + "/" + o->sensor.id + "/" + std::to_string(count);
            auto& members = pieces[piece];
            if (members.empty()) span.tracklet_ids.push_back(piece);
            members.push_back(*o);
        }
        std::erase_if(span.tracklet_ids, [&](const std::string& piece) { return pieces.at(piece).size() < 2; });
        std::ranges::sort(span.tracklet_ids);
        span.id = candidate_span_id(span.tracklet_ids);
    }
    // Each detection no candidate holds stands alone beside them: two seen at once flying with a
    // join show a second object there, which a pass with nothing beside it cannot tell apart.
    std::unordered_set<std::string> held;
    for (const auto& candidate : candidates) held.insert(candidate.associated_observation_ids.begin(),
                                                         candidate.associated_observation_ids.end());
    for (const auto& o : passed)
        if (!held.contains(o.id)) pieces["unheld/" + o.id].push_back(o);
    // A candidate with no piece left takes no part.
    std::vector<std::optional<UCTCandidate>> joined(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (!spans[k].tracklet_ids.empty()) joined[k] = candidates[k];
    merge_subsets(spans, joined, joined.size(), pieces, g.refinement, g.refinement_config, {}, true);
    const auto assembled = [&](const std::vector<UCTCandidateSpan>& taking,
                               const std::vector<std::optional<UCTCandidate>>& grown) {
        std::vector<UCTCandidate> out;
        for (std::size_t k = 0; k < candidates.size(); ++k)
            if (taking[k].tracklet_ids.empty())
                out.push_back(candidates[k]);
            else if (grown[k])
                out.push_back(*grown[k]);
        return out;
    };
    std::vector<UCTCandidateSpan> taking = spans;
    std::vector<std::optional<UCTCandidate>> grown = joined;
    std::optional<std::vector<UCTCandidate>> with_passes;
    if (take_passes_of_pairs(taking, grown, pieces, passed, g.refinement, g.refinement_config))
        with_passes = assembled(taking, grown);
    candidates = assembled(spans, joined);
    return with_passes;
}

// The candidates that the neighbour checks keep (drop_ambiguous_instants, then
// drop_candidates_mixing_neighbours, then drop_candidates_between_others, with `kept` candidates
// beside them).
void check_neighbours(std::vector<UCTCandidate>& candidates, const std::vector<Observation>& passed,
                      const UCTRefinementConfig& config, std::span<const UCTCandidate> kept = {}) {
    drop_ambiguous_instants(candidates, passed, config);
    drop_candidates_mixing_neighbours(candidates, passed);
    drop_candidates_between_others(candidates, passed, kept);
}

// A join that the neighbour checks dropped whole gives back the candidates it joined, as expansion
// left them, where they pass the checks on their own: held to its stated noise beside a neighbour a
// couple of km off, a join over hours of a telescope pass and radar passes misses it by the force
// model's drift, where each part fits its own. A part is held against the candidates kept as well
// (drop_candidates_between_others): one hopping between their objects is none. `grown` are the
// candidates before the joins.
void restore_dropped_joins(std::vector<UCTCandidate>& candidates, std::vector<UCTCandidate> grown,
                           const std::vector<Observation>& passed, const UCTRefinementConfig& config) {
    const std::unordered_set<std::string> held = associated_ids(candidates);
    std::erase_if(grown, [&](const UCTCandidate& c) {
        return std::ranges::any_of(c.associated_observation_ids,
                                   [&](const std::string& id) { return held.contains(id); });
    });
    if (grown.empty()) return;
    check_neighbours(grown, passed, config, candidates);
    for (auto& c : grown) candidates.push_back(std::move(c));
}

// A pass that expansion adds to a candidate more than PASS_GAP from every detection it held is a
// join of passes: where another candidate flying within FLYING_TOGETHER_KM holds a detection the
// sensor made at the same instant (two objects flying together, which fit one orbit whichever way
// their passes hours apart pair), no check has told whose the pass is. The candidate stays as it
// was before expansion, and the joins of grown candidates judge the pass.
void undo_unjudged_passes(std::vector<UCTCandidate>& expanded, const std::vector<UCTCandidate>& before,
                          const std::vector<Observation>& passed) {
    if (expanded.size() != before.size()) return;
    const ObservationIndex index = index_observations(passed);
    using Instant = std::tuple<std::int64_t, std::int64_t, time::TimeSystem, std::string>;
    const auto instant = [](const Observation& o) {
        return Instant{o.epoch().days, o.epoch().nanoseconds, o.epoch().time_system, o.sensor.id};
    };
    std::map<Instant, std::vector<std::pair<std::size_t, const Observation*>>> held;
    for (std::size_t k = 0; k < expanded.size(); ++k)
        for (const auto& id : expanded[k].associated_observation_ids)
            if (const auto it = index.find(id); it != index.end())
                held[instant(*it->second)].emplace_back(k, it->second);
    std::vector<std::size_t> undone;
    for (std::size_t k = 0; k < expanded.size(); ++k) {
        parallel::checkpoint();
        const std::unordered_set<std::string> had(before[k].associated_observation_ids.begin(),
                                                  before[k].associated_observation_ids.end());
        std::vector<time::ModifiedJulianDate> own;  // in time order
        for (const auto& id : had)
            if (const auto it = index.find(id); it != index.end()) own.push_back(it->second->epoch());
        std::ranges::sort(own);
        // Only the held epochs either side of a detection can lie within PASS_GAP of it.
        const auto hours_away = [&](const time::ModifiedJulianDate& epoch) {
            const auto after = std::ranges::lower_bound(own, epoch);
            const auto within = [&](const time::ModifiedJulianDate& h) {
                const auto gap = eop::elapsed_seconds(h, epoch);
                return gap && std::abs(*gap) <= PASS_GAP;
            };
            return !(after != own.end() && within(*after)) && !(after != own.begin() && within(*std::prev(after)));
        };
        const auto unjudged = [&](const std::string& id) {
            const auto it = index.find(id);
            if (had.contains(id) || it == index.end() || !hours_away(it->second->epoch())) return false;
            const Observation& o = *it->second;
            return std::ranges::any_of(held.at(instant(o)), [&](const auto& other) {
                if (other.first == k || !two_objects_at_once(o, *other.second)) return false;
                const auto apart = orbits_apart_km(expanded[k].satellite, expanded[other.first].satellite, o.epoch());
                return apart && *apart <= FLYING_TOGETHER_KM;
            });
        };
        if (std::ranges::any_of(expanded[k].associated_observation_ids, unjudged)) undone.push_back(k);
    }
    for (const std::size_t k : undone) expanded[k] = before[k];
}

// How many detections the candidates hold.
std::size_t held_count(const std::vector<UCTCandidate>& candidates) {
    std::size_t out = 0;
    for (const auto& c : candidates) out += c.associated_observation_ids.size();
    return out;
}

// Every candidate graded against the catalogue, about one contiguous chunk per worker.
void postcheck(std::vector<UCTCandidate>& candidates, const bodies::Constellation& catalogue,
               const std::vector<Observation>& passed) {
    const PostcheckCollections collections = catalog_postcheck_collections(passed, candidates);
    preload_uct_assets();
    const std::size_t n = candidates.size();
    if (n == 0) return;
    const std::size_t workers = std::max<std::size_t>(parallel::get_thread_count(), 1);
    const std::size_t chunk = (n + workers - 1) / workers;
    parallel::parallel_for((n + chunk - 1) / chunk, [&](std::size_t c) {
        for (std::size_t i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i)
            catalog_postcheck_candidate(candidates[i], catalogue, collections.all, collections.orphan);
    });
}

// Each input id, once, that neither the catalogue nor a candidate claimed.
std::vector<std::string> unassociated_ids(const std::vector<Observation>& input,
                                          const std::vector<CatalogClaim>& claimed,
                                          const std::vector<UCTCandidate>& candidates) {
    std::unordered_set<std::string> taken = associated_ids(candidates);
    for (const auto& [observation_id, satellite_id] : claimed) taken.insert(observation_id);
    std::vector<std::string> out;
    for (const auto& o : input)
        if (taken.insert(o.id).second) out.push_back(o.id);
    return out;
}

}  // namespace

UCTCandidateReport UCTCandidateGenerator::generate(const std::vector<Observation>& observations) const {
    UCTCandidateReport report;
    if (observations.empty()) return report;  // nothing to time either
    auto& d = report.diagnostics;
    const auto deduplicated = deduplicated_copy(observations);
    const std::vector<Observation>* passed = deduplicated ? &*deduplicated : &observations;
    const auto reframed = in_one_frame(*passed);
    if (reframed) passed = &*reframed;

    // Catalogue pre-filter: what a catalogued satellite explains never forms a new object.
    std::vector<Observation> unclaimed;
    if (a_priori_satellites) {
        const auto start = GroupingClock::now();
        auto prefilter = catalog_prefilter(*passed, *a_priori_satellites);
        report.catalog_associated_observations = std::move(prefilter.claimed);
        unclaimed = std::move(prefilter.unclaimed);
        passed = &unclaimed;
        d.catalog_prefilter_duration = elapsed_since(start);
    }
    d.catalog_prefilter_associated_count = report.catalog_associated_observations.size();

    parallel::checkpoint();
    auto start = GroupingClock::now();
    std::vector<Tracklet> tracklets = get_formation_report(*passed, {}, tracklet_formation).tracklets;
    d.tracklet_formation_duration = elapsed_since(start);
    d.tracklet_count = tracklets.size();

    parallel::checkpoint();
    start = GroupingClock::now();
    const auto fits = fit_tracklets(tracklets);
    d.tracklet_fitting_duration = elapsed_since(start);

    parallel::checkpoint();
    auto [grouping, grouping_clouds] = get_candidate_grouping_report(tracklets, candidate_grouping, &fits);
    d.candidate_span_count = grouping.spans.size();
    for (const auto& span : grouping.spans) {
        d.candidate_span_size_distribution.push_back(span.tracklet_ids.size());
        if (span.tracklet_ids.size() == 1) ++d.singleton_span_count;
    }
    d.ungrouped_tracklet_count = grouping.ungrouped_tracklet_ids.size();
    d.candidate_grouping_duration = grouping.duration;

    // Orbit determination reuses grouping's clouds when they were drawn under the same settings.
    std::unordered_map<std::string, TrackletFit> fit_map;
    for (std::size_t i = 0; i < tracklets.size(); ++i)
        if (fits[i]) fit_map.insert_or_assign(tracklets[i].id, *fits[i]);
    std::unordered_map<std::string, HypothesisCloud> cloud_map;
    if (grouping_clouds && same_bounds(ar_bounds, candidate_grouping.ar_bounds()) &&
        ar_sampling == candidate_grouping.ar_sampling())
        for (std::size_t i = 0; i < tracklets.size(); ++i)
            if ((*grouping_clouds)[i]) cloud_map.insert_or_assign(tracklets[i].id, std::move(*(*grouping_clouds)[i]));
    parallel::checkpoint();
    const double mu = bodies::egm_96().mu;
    start = GroupingClock::now();
    std::vector<const char*> why_lost(grouping.spans.size(), nullptr);
    const SeededSpans seeded = solve_spans(*this, grouping.spans, fit_map, cloud_map, mu, why_lost);
    d.hypothesis_generation_duration = elapsed_since(start);
    d.iod_duration = d.hypothesis_generation_duration;
    d.ar_particle_count = seeded.particle_count;

    parallel::checkpoint();
    start = GroupingClock::now();
    preload_uct_assets();
    ObservationsByTracklet observations_by_tracklet;
    for (auto& t : tracklets) observations_by_tracklet.insert_or_assign(t.id, std::move(t.observations));
    std::vector<UCTCandidate> candidates =
        refine_seeded(*this, grouping, seeded, observations_by_tracklet, fit_map, cloud_map, mu, why_lost);
    d.refinement_duration = elapsed_since(start);
    for (std::size_t i = 0; i < grouping.spans.size(); ++i)
        if (why_lost[i]) d.lost_spans.emplace_back(grouping.spans[i].id, why_lost[i]);

    parallel::checkpoint();
    if (max_expansion_iterations > 0) {
        const std::vector<Observation> pool = unowned(*passed, associated_ids(candidates));
        start = GroupingClock::now();
        const ExpansionSettings settings{expansion,   max_expansion_iterations, tracklet_formation,
                                         ar_bounds,   ar_sampling,              candidate_grouping.pair_scoring()};
        const std::vector<UCTCandidate> before = candidates;
        auto [expanded, iterations] = expand_candidates(std::move(candidates), pool, *passed, settings);
        undo_unjudged_passes(expanded, before, *passed);
        candidates = std::move(expanded);
        d.expansion_iteration_count = iterations;
        d.expansion_duration = elapsed_since(start);
    }

    parallel::checkpoint();
    std::vector<UCTCandidate> grown = candidates;
    auto with_passes = join_grown_candidates(*this, candidates, *passed);
    check_neighbours(candidates, *passed, refinement_config);
    // The passes of pairs are kept only where the neighbour checks then leave as many candidates,
    // holding more: over the longer span a candidate beside a neighbour a couple of km off can
    // miss its stated noise and be dropped whole.
    if (with_passes) {
        check_neighbours(*with_passes, *passed, refinement_config);
        if (with_passes->size() >= candidates.size() && held_count(*with_passes) > held_count(candidates))
            candidates = std::move(*with_passes);
    }
    restore_dropped_joins(candidates, std::move(grown), *passed, refinement_config);

    parallel::checkpoint();
    if (a_priori_satellites) {
        start = GroupingClock::now();
        postcheck(candidates, *a_priori_satellites, *passed);
        d.catalog_postcheck_duration = elapsed_since(start);
    }

    report.unassociated_observation_ids =
        unassociated_ids(observations, report.catalog_associated_observations, candidates);
    report.candidates = std::move(candidates);
    return report;
}

}  // namespace tarvelo::estimation
