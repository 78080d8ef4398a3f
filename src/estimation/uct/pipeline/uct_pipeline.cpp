// The UCT candidate generation pipeline: de-duplication, catalogue pre-filter, tracklet formation
// and fitting, candidate grouping, orbit determination per span, refinement, expansion against
// the leftover pool, catalogue post-check, report. Only an exhausted memory or a broken internal
// invariant stops a run; every data problem drops or leaves unchanged the item concerned.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bodies/earth_model.hpp"
#include "estimation/uct/expansion/expansion_stage.hpp"
#include "estimation/uct/grouping/candidate_grouping.hpp"
#include "estimation/uct/grouping/span_assembly.hpp"
#include "estimation/uct/pipeline/catalog_checks.hpp"
#include "estimation/uct/pipeline/preload_uct_assets.hpp"
#include "estimation/uct/pipeline/uct_candidate_generator.hpp"
#include "estimation/uct/pipeline/uct_iod_stage.hpp"
#include "estimation/uct/refinement/candidate_refinement.hpp"
#include "estimation/uct/tracklet_fitting.hpp"
#include "estimation/uct/tracklet_formation.hpp"
#include "estimation/uct/tracklet_formation_deliveries.hpp"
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
    for (const auto& t : tracklets) fits.push_back(fit(t));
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

// The kept spans with their seeds, parallel, and the particles behind them.
struct SeededSpans {
    std::vector<UCTCandidateSpan> spans;
    std::vector<bodies::Satellite> seeds;
    std::uint64_t particle_count = 0;
};

SeededSpans solve_spans(const UCTCandidateGenerator& g, const std::vector<UCTCandidateSpan>& spans,
                        const std::unordered_map<std::string, TrackletFit>& fits,
                        const std::unordered_map<std::string, HypothesisCloud>& clouds, double mu) {
    auto solved = parallel::parallel_map<std::optional<SpanSeed>>(spans.size(), [&](std::size_t i) {
        return UCTIODDispatcher::solve_span(spans[i], fits, clouds, g.ar_bounds, g.ar_sampling, g.iod_method, mu);
    });
    SeededSpans out;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!solved[i]) continue;
        out.spans.push_back(spans[i]);
        out.seeds.push_back(std::move(solved[i]->satellite));
        out.particle_count += solved[i]->particle_count;
    }
    return out;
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

    // Catalogue pre-filter: what a catalogued satellite explains never forms a new object.
    std::vector<Observation> unclaimed;
    const std::vector<Observation>* passed = deduplicated ? &*deduplicated : &observations;
    if (a_priori_satellites) {
        const auto start = GroupingClock::now();
        auto prefilter = catalog_prefilter(*passed, *a_priori_satellites);
        report.catalog_associated_observations = std::move(prefilter.claimed);
        unclaimed = std::move(prefilter.unclaimed);
        passed = &unclaimed;
        d.catalog_prefilter_duration = elapsed_since(start);
    }
    d.catalog_prefilter_associated_count = report.catalog_associated_observations.size();

    auto start = GroupingClock::now();
    std::vector<Tracklet> tracklets = get_formation_report(*passed, {}, tracklet_formation).tracklets;
    d.tracklet_formation_duration = elapsed_since(start);
    d.tracklet_count = tracklets.size();

    start = GroupingClock::now();
    const auto fits = fit_tracklets(tracklets);
    d.tracklet_fitting_duration = elapsed_since(start);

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
    const double mu = bodies::egm_96().mu;
    start = GroupingClock::now();
    const SeededSpans seeded = solve_spans(*this, grouping.spans, fit_map, cloud_map, mu);
    d.hypothesis_generation_duration = elapsed_since(start);
    d.iod_duration = d.hypothesis_generation_duration;
    d.ar_particle_count = seeded.particle_count;

    start = GroupingClock::now();
    preload_uct_assets();
    ObservationsByTracklet observations_by_tracklet;
    for (auto& t : tracklets) observations_by_tracklet.insert_or_assign(t.id, std::move(t.observations));
    std::vector<UCTCandidate> candidates = refine_candidates(seeded.spans, seeded.seeds, observations_by_tracklet,
                                                             refinement, refinement_config);
    d.refinement_duration = elapsed_since(start);

    if (max_expansion_iterations > 0) {
        const std::vector<Observation> pool = unowned(*passed, associated_ids(candidates));
        start = GroupingClock::now();
        const ExpansionSettings settings{expansion,   max_expansion_iterations, tracklet_formation,
                                         ar_bounds,   ar_sampling,              candidate_grouping.pair_scoring()};
        auto [expanded, iterations] = expand_candidates(std::move(candidates), pool, *passed, settings);
        candidates = std::move(expanded);
        d.expansion_iteration_count = iterations;
        d.expansion_duration = elapsed_since(start);
    }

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
