/*
 * Each `_next` advances its walk's cursor past entries that fail the filter and returns the first
 * that passes, or nothing once the source is used up. The cursor moves before the return, so the
 * next call resumes just after the yielded element. The walk holds references, so the containers
 * must outlive it and stay unchanged between calls.
 */
#include "estimation/tracklets/tracklet_set_steps.hpp"

namespace tarvelo::estimation {

std::optional<std::string> unassociated_observation_ids_next(UnassociatedObservationIds& walk) {
    while (walk.position < walk.observations.size()) {
        const std::string& id = walk.observations[walk.position++].id;
        // Ids used elsewhere are dropped before the duplicate check, so `yielded` records only ids
        // that were actually returned; an id repeated in `observations` comes back once.
        if (walk.associated.contains(id) || walk.used_by_candidates.contains(id)) continue;
        if (walk.yielded.insert(id).second) return id;
    }
    return std::nullopt;
}

std::optional<bodies::Observation> observations_not_in_set_next(ObservationsNotInSet& walk) {
    while (walk.position < walk.observations.size()) {
        const auto& observation = walk.observations[walk.position++];
        if (!walk.excluded.contains(observation.id)) return observation;
    }
    return std::nullopt;
}

std::optional<std::string> ids_not_in_set_next(IdsNotInSet& walk) {
    while (walk.position < walk.ids.size()) {
        const auto& id = walk.ids[walk.position++];
        if (!walk.excluded.contains(id)) return id;
    }
    return std::nullopt;
}

std::optional<std::size_t> live_pool_indices_next(LivePoolIndices& walk) {
    while (walk.position < walk.fits.size()) {
        const std::size_t index = walk.position++;
        if (walk.fits[index] && !walk.excluded.contains(index)) return index;
    }
    return std::nullopt;
}

std::optional<bodies::Observation> span_observations_next(SpanObservations& walk) {
    // `member` picks the tracklet and `observation` the entry within it; an exhausted or empty
    // tracklet resets `observation` to zero and moves on, so empty members yield nothing.
    while (walk.member < walk.members.size()) {
        const auto& observations = walk.pool[walk.members[walk.member]].observations;
        if (walk.observation < observations.size()) return observations[walk.observation++];
        ++walk.member;
        walk.observation = 0;
    }
    return std::nullopt;
}

std::optional<std::pair<TrackletFit, std::string>> tracklet_fit_lookup_next(TrackletFitLookup& walk) {
    while (walk.position < walk.members.size()) {
        const auto& id = walk.members[walk.position++];
        if (const auto found = walk.fits.find(id); found != walk.fits.end()) return std::pair{found->second, id};
    }
    return std::nullopt;
}

}  // namespace tarvelo::estimation
