#include "bodies/constellation/member_identity.hpp"

#include <array>
#include <map>
#include <string_view>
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

std::expected<void, PropagationError> check_shared_ids_across(const Constellation& constellation,
                                                              const Constellation* other, const Satellite* external) {
    std::map<std::string_view, std::vector<const Satellite*>> by_id;
    for (const auto& [key, member] : constellation.satellites) by_id[member.id].push_back(&member);
    const auto compare = [&](const Satellite& satellite) -> std::expected<void, std::string> {
        const auto it = by_id.find(satellite.id);
        if (it == by_id.end()) return {};
        for (const Satellite* member : it->second) {
            if (shared_id_standing(*member, satellite) != SharedIdStanding::Undecided) continue;
            const std::array pair{SatelliteIdentity::of(*member), SatelliteIdentity::of(satellite)};
            if (auto distinct = check_distinct_identities(pair); !distinct) return distinct;
        }
        return {};
    };
    std::expected<void, std::string> checked;
    if (other && other != &constellation)
        for (auto it = other->satellites.begin(); checked && it != other->satellites.end(); ++it)
            checked = compare(it->second);
    if (checked && external) checked = compare(*external);
    if (!checked)
        return std::unexpected(
            PropagationError::with_text(propagation::PropagationErrorKind::Generic, std::move(checked.error())));
    return {};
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
