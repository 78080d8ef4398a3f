#pragma once
// The sensors a scheduler may task: ground stations and observer satellites, each with its
// hosted sensors, kept in insertion order (that order fixes every sensor index of a schedule).
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "bodies/ground_station.hpp"
#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

struct SensorNetwork {
    std::vector<GroundStation> ground_stations;
    std::vector<Satellite> observer_satellites;  // each hosts its `sensors`
};

// The observer satellites and the targets share one id space in a schedule's records: fails
// when two different satellites among them share an id (check_distinct_identities).
[[nodiscard]] std::expected<void, std::string> check_distinct_network_satellites(
    const SensorNetwork& network, std::span<const Satellite* const> targets);

}  // namespace tarvelo::bodies
