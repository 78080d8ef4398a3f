#include "estimation/uct/pipeline/catalog_checks.hpp"

#include <algorithm>
#include <compare>
#include <map>
#include <optional>
#include <unordered_map>

#include "parallel/pool.hpp"

namespace tarvelo::estimation {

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
        std::vector<bodies::ScoredAssociation> found;
        for (const auto& [key, state] : states) {
            auto scored = bodies::associate_observation(observation, key, state);
            if (scored && *scored) found.push_back(std::move(**scored));
        }
        std::ranges::stable_sort(found, [](const auto& a, const auto& b) {
            return std::strong_order(a.score, b.score) < 0;
        });
        // Scanning forward with <= keeps the last of equally confident associations.
        const bodies::ScoredAssociation* best = nullptr;
        for (const auto& s : found)
            if (!best || s.association.confidence <= best->association.confidence) best = &s;
        if (best) claims.emplace_back(observation.id, best->association.satellite_id);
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
        for (const auto& [observation_id, satellite_id] : claims) claimant.insert_or_assign(observation_id, satellite_id);

    CatalogPrefilter out;
    for (const bodies::Observation& observation : observations) {
        if (const auto claim = claimant.find(observation.id); claim != claimant.end())
            out.claimed.emplace_back(observation.id, claim->second);
        else
            out.unclaimed.push_back(observation);
    }
    return out;
}

}  // namespace tarvelo::estimation
