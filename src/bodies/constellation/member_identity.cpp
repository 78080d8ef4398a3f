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

std::string_view screen_name(MemberName name, std::string_view key, const Satellite& member) {
    return name == MemberName::Key || member.id.empty() ? key : std::string_view(member.id);
}

namespace {

struct Named {
    std::string_view name;
    const Satellite* satellite;
};

std::vector<Named> named_members(MemberName name, const Constellation& members) {
    std::vector<Named> out;
    out.reserve(members.satellites.size());
    for (const auto& [key, satellite] : members.satellites) out.push_back({screen_name(name, key, satellite), &satellite});
    return out;
}

// The refusal of two satellites under `name`, naming what tells them apart; none when nothing does.
std::expected<void, std::string> distinct_under(std::string_view name, const Satellite& a, const Satellite& b) {
    std::array pair{SatelliteIdentity::of(a), SatelliteIdentity::of(b)};
    pair[0].id = pair[1].id = name;
    return check_distinct_identities(pair);
}

std::expected<void, std::string> distinct_within(const std::vector<Named>& side) {
    std::vector<SatelliteIdentity> entries;
    entries.reserve(side.size());
    for (const auto& member : side) {
        entries.push_back(SatelliteIdentity::of(*member.satellite));
        entries.back().id = member.name;
    }
    return check_distinct_identities(entries);
}

}  // namespace

std::expected<void, PropagationError> check_screened_sides(MemberName name, const Constellation& constellation,
                                                           const Constellation* other, const Satellite* external) {
    if (other == &constellation) other = nullptr;
    const auto left = named_members(name, constellation);
    auto right = other ? named_members(name, *other) : std::vector<Named>{};
    std::expected<void, std::string> checked = distinct_within(left);
    if (checked) checked = distinct_within(right);
    if (external) right.push_back({external->id, external});
    std::multimap<std::string_view, const Satellite*> by_name, by_id;
    for (const auto& member : left) {
        by_name.emplace(member.name, member.satellite);
        if (!member.satellite->id.empty()) by_id.emplace(member.satellite->id, member.satellite);
    }
    for (const auto& [side_name, satellite] : right) {
        for (auto [it, last] = by_name.equal_range(side_name); checked && it != last; ++it)
            if (!same_object(*it->second, *satellite)) checked = distinct_under(side_name, *it->second, *satellite);
        if (satellite->id.empty()) continue;
        for (auto [it, last] = by_id.equal_range(satellite->id); checked && it != last; ++it)
            if (shared_id_standing(*it->second, *satellite) == SharedIdStanding::Undecided)
                checked = distinct_under(satellite->id, *it->second, *satellite);
    }
    if (!checked)
        return std::unexpected(
            PropagationError::with_text(propagation::PropagationErrorKind::Generic, std::move(checked.error())));
    return {};
}

}  // namespace tarvelo::bodies
