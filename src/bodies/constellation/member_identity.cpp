#include "bodies/constellation/member_identity.hpp"

#include <vector>

#include "bodies/satellite/satellite_identity.hpp"

namespace tarvelo::bodies {

std::expected<void, std::string> check_distinct_members(MemberName name, const Constellation& constellation,
                                                        const Constellation* other, const Satellite* external) {
    std::vector<SatelliteIdentity> entries;
    const auto add = [&](const Constellation& members) {
        for (const auto& [key, satellite] : members.satellites) {
            entries.push_back(SatelliteIdentity::of(satellite));
            if (name == MemberName::Key) entries.back().id = key;
            if (name == MemberName::CachedEphemerisId && satellite.ephemeris)
                entries.back().id = satellite.ephemeris->satellite_id;
        }
    };
    add(constellation);
    if (other && other != &constellation) add(*other);
    if (external) entries.push_back(SatelliteIdentity::of(*external));
    return check_distinct_identities(entries);
}

}  // namespace tarvelo::bodies
