#include "estimation/uct/refinement/neighbour_check.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "estimation/uct/refinement/candidate_refinement.hpp"
#include "estimation/uct/sightings_at_once.hpp"

namespace tarvelo::estimation {

namespace {

// Two objects this many times the noise apart or more are told apart by any candidate test: a
// kilometre or two in a radar's range, a few hundred arcseconds on a telescope's sky.
constexpr double NEIGHBOUR_SIGMAS = 100.0;

using Instant = std::tuple<std::int64_t, std::int64_t, time::TimeSystem, std::string>;

Instant instant_of(const bodies::Observation& o) {
    return Instant{o.epoch().days, o.epoch().nanoseconds, o.epoch().time_system, o.sensor.id};
}

}  // namespace

void drop_candidates_mixing_neighbours(std::vector<UCTCandidate>& candidates,
                                       std::span<const bodies::Observation> observations) {
    std::unordered_map<std::string, const bodies::Observation*> by_id;
    std::map<Instant, std::vector<const bodies::Observation*>> by_instant;
    for (const auto& o : observations) {
        by_id.try_emplace(o.id, &o);
        by_instant[instant_of(o)].push_back(&o);
    }
    std::erase_if(candidates, [&](const UCTCandidate& candidate) {
        const std::unordered_set<std::string> own(candidate.associated_observation_ids.begin(),
                                                  candidate.associated_observation_ids.end());
        std::vector<bodies::Observation> detections;
        bool beside_neighbour = false;
        for (const auto& id : candidate.associated_observation_ids) {
            const auto it = by_id.find(id);
            if (it == by_id.end()) continue;
            const bodies::Observation& o = *it->second;
            detections.push_back(o);
            if (beside_neighbour) continue;
            for (const bodies::Observation* other : by_instant.at(instant_of(o)))
                if (!own.contains(other->id) && two_objects_at_once(o, *other) &&
                    sigmas_apart(o, *other) < NEIGHBOUR_SIGMAS) {
                    beside_neighbour = true;
                    break;
                }
        }
        return beside_neighbour && !fits_at_stated_noise(candidate, detections);
    });
}

}  // namespace tarvelo::estimation
