/*
 * Gathers the identity of every observer satellite and then every target into one list and leaves
 * the duplicate decision and its message to check_distinct_identities.
 */
#include "bodies/sensor_network/sensor_network.hpp"

#include "bodies/satellite/satellite_identity.hpp"

namespace tarvelo::bodies {

std::expected<void, std::string> check_distinct_network_satellites(const SensorNetwork& network,
                                                                   std::span<const Satellite* const> targets) {
    std::vector<SatelliteIdentity> entries;
    entries.reserve(network.observer_satellites.size() + targets.size());
    for (const Satellite& observer : network.observer_satellites) entries.push_back(SatelliteIdentity::of(observer));
    // Each target pointer is dereferenced, so none may be null.
    for (const Satellite* target : targets) entries.push_back(SatelliteIdentity::of(*target));
    return check_distinct_identities(entries);
}

}  // namespace tarvelo::bodies
