/*
 * Runs the catalogue checks around UCT grouping. Before grouping, catalog_prefilter splits the
 * observations into those a catalogue member explains to the high association tier and the rest.
 * It matches within each collection in parallel, one-to-one, smallest miss first. After grouping,
 * catalog_postcheck_collections groups all passed observations and, separately, those no candidate
 * owns. catalog_postcheck_candidate then runs the validity check against both groupings and stores
 * the report and the id that recovered_satellite_id draws from it.
 */
#include "estimation/uct/pipeline/catalog_checks.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "config/config.hpp"
#include "estimation/uct/uct_validity_check.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

// Gives nothing when the id is the report's own satellite, so a candidate never recovers itself.
std::optional<std::string> other_than(const UCTValidityReport& report, const std::string& id) {
    if (id == report.satellite_id) return std::nullopt;
    return id;
}

// The secondary side of an event, or its primary where the secondary is the candidate.
template <typename Event>
std::optional<std::string> member_of(const UCTValidityReport& report, const std::vector<Event>& events) {
    if (events.empty()) return std::nullopt;
    // Only the first event is read. If both of its sides are the candidate, nothing is recovered.
    if (auto id = other_than(report, events.front().secondary_id)) return id;
    return other_than(report, events.front().primary_id);
}

}  // namespace

bool explains_to_precision(const bodies::Observation& observation, const bodies::ScoredAssociation& association) {
    const auto& r = association.association.residual;
    const double high = config::association_tiers().high_range;
    // The !(<=) form also rejects a NaN range residual.
    if (r.range && !(std::abs(*r.range) <= high)) return false;
    if (r.angle) {
        // A tier in km is an angle that grows as the range shrinks (5 km is 29" at GEO range and
        // 0.3 deg at LEO range): a sensor that states its precision is held to it in angle.
        const auto& noise = observation.sensor.angular_noise;
        if (noise && std::isfinite(*noise) && *noise > 0.0) return *r.angle <= CATALOG_CLAIM_SIGMAS * *noise;
        // Without a usable stated noise, an angle residual falls back to the cross-line-of-sight
        // distance, and the match fails when that is missing.
        return r.cross_line_of_sight && *r.cross_line_of_sight <= high;
    }
    // A range residual that passed above, with no angle residual, is enough on its own.
    if (r.range) return true;
    if (r.cross_line_of_sight) return *r.cross_line_of_sight <= high;
    // With no residual component at all, only High confidence counts.
    return association.association.confidence == bodies::AssociationConfidence::High;
}

std::vector<CatalogClaim> catalog_prefilter_collection(const bodies::ObservationCollection& collection,
                                                       const bodies::Constellation& catalogue) {
    const std::vector<std::string> keys = catalogue.sorted_keys();
    // One prediction is made per sorted key, at the collection epoch. A member that cannot be
    // propagated is nullopt and skipped below.
    auto predicted = parallel::parallel_map<std::optional<elements::CartesianState>>(keys.size(), [&](std::size_t i) {
        auto state = catalogue.satellites.at(keys[i]).get_state_at_epoch_shared(collection.epoch,
                                                                                frames::ReferenceFrame::TEME);
        return state ? std::optional(std::move(*state)) : std::nullopt;
    });

    // Every precise (observation, member) match; a member is one object and a collection one
    // frame of one sensor, so each member explains at most one observation: the best-fitting
    // matches are taken first and an observation whose best member is taken falls to its next.
    struct Match {
        double miss;
        std::size_t observation;
        std::size_t member;
    };
    std::vector<Match> matches;
    const auto& observations = collection.observations;
    for (std::size_t o = 0; o < observations.size(); ++o) {
        for (std::size_t m = 0; m < keys.size(); ++m) {
            if (!predicted[m]) continue;
            const auto scored = bodies::associate_observation(observations[o], keys[m], *predicted[m]);
            if (!scored || !*scored || !explains_to_precision(observations[o], **scored)) continue;
            const auto& residual = (*scored)->association.residual;
            // The miss is the angle residual when there is one, otherwise the association score.
            matches.push_back({residual.angle ? *residual.angle : (*scored)->score, o, m});
        }
    }
    std::ranges::sort(matches, [](const Match& a, const Match& b) {
        // strong_order totally orders doubles, NaN included, and the index tie-break makes the
        // pick deterministic.
        if (const auto c = std::strong_order(a.miss, b.miss); c != 0) return c < 0;
        return std::tie(a.observation, a.member) < std::tie(b.observation, b.member);
    });
    std::vector<std::optional<std::size_t>> claimant(observations.size());
    std::vector<bool> taken(keys.size(), false);
    for (const Match& match : matches) {
        // Greedy one-to-one pick. Example: (0.1, o0, m0), (0.2, o1, m0), (0.3, o1, m1) give o0 to
        // m0 and then o1 to m1.
        if (claimant[match.observation] || taken[match.member]) continue;
        claimant[match.observation] = match.member;
        taken[match.member] = true;
    }
    std::vector<CatalogClaim> claims;
    for (std::size_t o = 0; o < observations.size(); ++o)
        if (claimant[o]) claims.emplace_back(observations[o].id, keys[*claimant[o]]);
    return claims;
}

CatalogPrefilter catalog_prefilter(const std::vector<bodies::Observation>& observations,
                                   const bodies::Constellation& catalogue) {
    const std::vector<bodies::ObservationCollection> collections = bodies::ObservationCollection::group(observations);
    std::vector<std::vector<CatalogClaim>> per_collection;
    // If either side is empty there is no parallel work, per_collection stays empty, and every
    // observation ends unclaimed.
    if (!collections.empty() && !catalogue.satellites.empty())
        per_collection = parallel::parallel_map<std::vector<CatalogClaim>>(
            collections.size(), [&](std::size_t i) { return catalog_prefilter_collection(collections[i], catalogue); });
    std::unordered_map<std::string, std::string> claimant;
    for (const auto& claims : per_collection)
        for (const auto& [observation_id, satellite_id] : claims)
            claimant.insert_or_assign(observation_id, satellite_id);

    CatalogPrefilter out;
    // Both outputs keep the input order. Claims hold ids only, while unclaimed observations are
    // copied whole.
    for (const bodies::Observation& observation : observations) {
        if (const auto claim = claimant.find(observation.id); claim != claimant.end())
            out.claimed.emplace_back(observation.id, claim->second);
        else
            out.unclaimed.push_back(observation);
    }
    return out;
}

PostcheckCollections catalog_postcheck_collections(const std::vector<bodies::Observation>& passed,
                                                   const std::vector<UCTCandidate>& candidates) {
    std::unordered_set<std::string> owned;
    for (const auto& c : candidates)
        owned.insert(c.associated_observation_ids.begin(), c.associated_observation_ids.end());
    std::vector<bodies::Observation> orphans;
    for (const auto& o : passed)
        if (!owned.contains(o.id)) orphans.push_back(o);
    // Both groupings come from the passed observations: all of them first, then the orphans.
    return {bodies::ObservationCollection::group(passed), bodies::ObservationCollection::group(std::move(orphans))};
}

std::optional<std::string> recovered_satellite_id(const UCTValidityReport& report) {
    switch (report.validity) {
        case UCTValidity::LikelyReal: {
            // min_element keeps the first of equally confident associations.
            const auto best = std::ranges::min_element(
                report.associations, {}, [](const bodies::ObservationAssociation& a) { return a.confidence; });
            // Picks the smallest confidence value, and an empty association list recovers nothing.
            if (best == report.associations.end()) return std::nullopt;
            return other_than(report, best->satellite_id);
        }
        case UCTValidity::PossibleCrossTag: return member_of(report, report.possible_cross_tags);
        case UCTValidity::PossibleManeuver: return member_of(report, report.possible_origins);
        case UCTValidity::Inconclusive: break;
    }
    return std::nullopt;
}

void catalog_postcheck_candidate(UCTCandidate& candidate, const bodies::Constellation& catalogue,
                                 const std::vector<bodies::ObservationCollection>& all_collections,
                                 const std::vector<bodies::ObservationCollection>& orphan_collections) {
    auto report = get_uct_validity(catalogue, candidate.satellite, all_collections, orphan_collections);
    // A missing report clears both fields, so results from an earlier check do not remain.
    if (!report) {
        candidate.validity_report.reset();
        candidate.recovered_satellite_id.reset();
        return;
    }
    // The id is taken before the report is moved into the candidate.
    candidate.recovered_satellite_id = recovered_satellite_id(*report);
    candidate.validity_report = std::move(*report);
}

}  // namespace tarvelo::estimation
