#pragma once
// One name per object in a constellation's reports. Members appear in results under their key
// (close approaches), their own id (horizon passes, proximity events) or the id their cached
// ephemeris carries (sensor access): two different satellites under one name, within a
// constellation, across two or against an outside satellite, would be read as one object.
#include <cstdint>
#include <expected>
#include <string>

#include "bodies/constellation/constellation.hpp"

namespace tarvelo::bodies {

enum class MemberName : std::uint8_t { Key, SatelliteId, CachedEphemerisId };

// Fails, naming the id and what tells the two apart, when two different satellites among the
// members of `constellation` and of `other` and `external` (each optional) share a name.
[[nodiscard]] std::expected<void, std::string> check_distinct_members(MemberName name,
                                                                     const Constellation& constellation,
                                                                     const Constellation* other = nullptr,
                                                                     const Satellite* external = nullptr);
// The name a screen gives a member in its rows: its key, or its own id (its key when the id is
// empty, which names nothing).
[[nodiscard]] std::string_view screen_name(MemberName name, std::string_view key, const Satellite& member);

// Fails, as check_distinct_members, when a screen would mix up two satellites: within
// `constellation` or within `other`, two different satellites under one screen name; across the
// sides (the members of `other`, or `external` under its id), a name shared by two satellites
// that are not one object (same_object), or an id shared by two that nothing tells apart
// (shared_id_standing undecided). One object on both sides is left out of the screen; two objects
// under one id are screened, their rows kept apart by name.
[[nodiscard]] std::expected<void, PropagationError> check_screened_sides(MemberName name,
                                                                        const Constellation& constellation,
                                                                        const Constellation* other,
                                                                        const Satellite* external = nullptr);

}  // namespace tarvelo::bodies
