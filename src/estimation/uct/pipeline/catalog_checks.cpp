#include "estimation/uct/pipeline/catalog_checks.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "config/config.hpp"
#include "estimation/uct/uct_validity_check.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

std::optional<std::string> other_than(const UCTValidityReport& report, const std::string& id) {
    if (id == report.satellite_id) return std::nullopt;
    return id;
}

// The secondary side of an event, or its primary where the secondary is the candidate.
template <typename Event>
std::optional<std::string> member_of(const UCTValidityReport& report, const std::vector<Event>& events) {
    if (events.empty()) return std::nullopt;
    if (auto id = other_than(report, events.front().secondary_id)) return id;
    return other_than(report, events.front().primary_id);
}

}  // namespace

bool explains_to_precision(const bodies::Observation& observation, const bodies::ScoredAssociation& association) {
    const auto& r = association.association.residual;
    const double high = config::association_tiers().high_range;
    if (r.range && !(std::abs(*r.range) <= high)) return false;
    if (r.angle) {
        const auto& noise = observation.sensor.angular_noise;
        return (r.cross_line_of_sight && *r.cross_line_of_sight <= high) ||
               (noise && *r.angle <= CATALOG_CLAIM_SIGMAS * *noise);
    }
    if (r.range) return true;
    if (r.cross_line_of_sight) return *r.cross_line_of_sight <= high;
    return association.association.confidence == bodies::AssociationConfidence::High;
}

std::vector<CatalogClaim> catalog_prefilter_collection(const bodies::ObservationCollection& collection,
                                                       const bodies::Constellation& catalogue) {
    const std::vector<std::string> keys = catalogue.sorted_keys();
    auto predicted = parallel::parallel_map<std::optional<elements::CartesianState>>(keys.size(), [&](std::size_t i) {
        auto state = catalogue.satellites.at(keys[i]).get_state_at_epoch_shared(collection.epoch,
                                                                                frames::ReferenceFrame::TEME);
        return state ? std::optional(std::move(*state)) : std::nullopt;
    });
    std::map<std::string, elements::CartesianState> states;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (predicted[i]) states.emplace(keys[i], std::move(*predicted[i]));

    std::vector<CatalogClaim> claims;
    for (const bodies::Observation& observation : collection.observations) {
        std::optional<std::pair<double, std::string>> best;  // (residual, member)
        for (const auto& [key, state] : states) {
            const auto scored = bodies::associate_observation(observation, key, state);
            if (!scored || !*scored || !explains_to_precision(observation, **scored)) continue;
            const auto& residual = (*scored)->association.residual;
            const double miss = residual.angle ? *residual.angle : (*scored)->score;
            if (!best || miss < best->first) best.emplace(miss, key);
        }
        if (best) claims.emplace_back(observation.id, std::move(best->second));
    }
    return claims;
}

CatalogPrefilter catalog_prefilter(const std::vector<bodies::Observation>& observations,
                                   const bodies::Constellation& catalogue) {
    const std::vector<bodies::ObservationCollection> collections = bodies::ObservationCollection::group(observations);
    std::vector<std::vector<CatalogClaim>> per_collection;
    if (!collections.empty() && !catalogue.satellites.empty())
        per_collection = parallel::parallel_map<std::vector<CatalogClaim>>(
            collections.size(), [&](std::size_t i) { return catalog_prefilter_collection(collections[i], catalogue); });
    std::unordered_map<std::string, std::string> claimant;
    for (const auto& claims : per_collection)
        for (const auto& [observation_id, satellite_id] : claims)
            claimant.insert_or_assign(observation_id, satellite_id);

    CatalogPrefilter out;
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
    return {bodies::ObservationCollection::group(passed), bodies::ObservationCollection::group(std::move(orphans))};
}

std::optional<std::string> recovered_satellite_id(const UCTValidityReport& report) {
    switch (report.validity) {
        case UCTValidity::LikelyReal: {
            // min_element keeps the first of equally confident associations.
            const auto best = std::ranges::min_element(
                report.associations, {}, [](const bodies::ObservationAssociation& a) { return a.confidence; });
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
    if (!report) {
        candidate.validity_report.reset();
        candidate.recovered_satellite_id.reset();
        return;
    }
    candidate.recovered_satellite_id = recovered_satellite_id(*report);
    candidate.validity_report = std::move(*report);
}

}  // namespace tarvelo::estimation
