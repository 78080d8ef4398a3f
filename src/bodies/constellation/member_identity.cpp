#include "bodies/constellation/member_identity.hpp"

#include <utility>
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

std::expected<void, PropagationError> check_distinct_screened(MemberName name, const Constellation& constellation,
                                                              const Constellation* other, const Satellite* external) {
    auto distinct = check_distinct_members(name, constellation, other, external);
    if (!distinct)
        return std::unexpected(
            PropagationError::with_text(propagation::PropagationErrorKind::Generic, std::move(distinct.error())));
    return {};
}

}  // namespace tarvelo::bodies
