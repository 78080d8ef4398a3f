/*
 * Checks that the names a report or screen uses each fall on one object, and builds the
 * ScreenNames that give each member its key or its own id. check_distinct_members gathers one
 * identity per member of each side and the outside satellite for check_distinct_identities.
 * check_screened_sides finds the ids that cannot tell members apart (only under SatelliteId). It
 * checks each side alone, then every right-side name and id against the left side. The first clash
 * becomes the refusal.
 */
#include "bodies/constellation/member_identity.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "bodies/satellite/satellite_identity.hpp"

namespace tarvelo::bodies {

// Under CachedEphemerisId a member without a cache keeps its own id; when other is constellation
// it is added only once.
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

std::string_view ScreenNames::operator()(std::string_view key, const Satellite& member) const {
    // Only Key is tested, so under CachedEphemerisId the member's own id comes back unless it is
    // empty or keyed.
    if (name_ == MemberName::Key || member.id.empty() || keyed_ids_.contains(member.id)) return key;
    return member.id;
}

namespace {

struct Named {
    std::string_view name;
    const Satellite* satellite;
};

std::vector<Named> named_members(const ScreenNames& names, const Constellation& members) {
    std::vector<Named> out;
    out.reserve(members.satellites.size());
    for (const auto& [key, satellite] : members.satellites) out.push_back({names(key, satellite), &satellite});
    return out;
}

// The refusal of two satellites under `name`, naming what tells them apart; none when nothing does.
std::expected<void, std::string> distinct_under(std::string_view name, const Satellite& a, const Satellite& b) {
    std::array pair{SatelliteIdentity::of(a), SatelliteIdentity::of(b)};
    // Both get one id, so check_distinct_identities judges them only by their other fields.
    pair[0].id = pair[1].id = name;
    return check_distinct_identities(pair);
}

// Every run of one name on one side must be one object.
std::expected<void, std::string> distinct_within(std::vector<Named> side) {
    // The sort brings equal names together; first marks each run's start, and every later member
    // is compared with it, so for a, a, b the second a is checked against the first and b begins a
    // new run.
    std::ranges::stable_sort(side, {}, &Named::name);
    for (std::size_t first = 0, k = 1; k < side.size(); ++k) {
        if (side[k].name != side[first].name) first = k;
        else if (!same_object(*side[first].satellite, *side[k].satellite))
            if (auto distinct = distinct_under(side[k].name, *side[first].satellite, *side[k].satellite); !distinct)
                return distinct;
    }
    return {};
}

// The ids that do not tell one member from the others: those two members of one side carry (two
// pieces of one break-up named alike, a burned satellite beside its old element set), and those
// that satellites on two sides carry without being one object.
std::set<std::string, std::less<>> ambiguous_ids(const Constellation& constellation, const Constellation* other,
                                                 const Satellite* external) {
    struct Carrier {
        int side;
        const Satellite* satellite;
    };
    // Sides are tagged 0 for constellation, 1 for other and 2 for external; empty ids are never
    // grouped.
    std::map<std::string_view, std::vector<Carrier>> by_id;
    const auto add = [&](int side, const Satellite& satellite) {
        if (!satellite.id.empty()) by_id[satellite.id].push_back({side, &satellite});
    };
    for (const auto& [key, satellite] : constellation.satellites) add(0, satellite);
    if (other)
        for (const auto& [key, satellite] : other->satellites) add(1, satellite);
    if (external) add(2, *external);
    std::set<std::string, std::less<>> out;
    for (const auto& [id, carriers] : by_id) {
        const auto ambiguous = [&] {
            for (std::size_t a = 0; a < carriers.size(); ++a)
                for (std::size_t b = a + 1; b < carriers.size(); ++b)
                    if (carriers[a].side == carriers[b].side ||
                        !same_object(*carriers[a].satellite, *carriers[b].satellite))
                        return true;
            return false;
        };
        // Ambiguous when any two carriers share a side or are not one object; one carrier, or one
        // object on two sides, is not.
        if (ambiguous()) out.emplace(id);
    }
    return out;
}

}  // namespace

std::expected<ScreenNames, PropagationError> check_screened_sides(MemberName name, const Constellation& constellation,
                                                                  const Constellation* other,
                                                                  const Satellite* external) {
    // A screen against itself has no other side.
    if (other == &constellation) other = nullptr;
    ScreenNames names(name, name == MemberName::SatelliteId ? ambiguous_ids(constellation, other, external)
                                                            : std::set<std::string, std::less<>>{});
    const auto left = named_members(names, constellation);
    auto right = other ? named_members(names, *other) : std::vector<Named>{};
    // external joins the right side only after these checks, so it is compared only across sides.
    std::expected<void, std::string> checked = distinct_within(left);
    if (checked) checked = distinct_within(right);
    if (external) right.push_back({external->id, external});
    // The left side is indexed by screen name and by its non-empty own id, so each right member is
    // checked for both kinds of clash.
    std::multimap<std::string_view, const Satellite*> by_name, by_id;
    for (const auto& member : left) {
        by_name.emplace(member.name, member.satellite);
        if (!member.satellite->id.empty()) by_id.emplace(member.satellite->id, member.satellite);
    }
    for (const auto& [side_name, satellite] : right) {
        // The loops stop once checked holds an error, which keeps the first refusal.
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
    return names;
}

}  // namespace tarvelo::bodies
