#pragma once
// The sensors a scheduler may task: ground stations and observer satellites, each with its
// hosted sensors, kept in insertion order (that order fixes every sensor index of a schedule).
#include <vector>

#include "bodies/ground_station.hpp"
#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

struct SensorNetwork {
    std::vector<GroundStation> ground_stations;
    std::vector<Satellite> observer_satellites;  // each hosts its `sensors`
};

}  // namespace tarvelo::bodies
