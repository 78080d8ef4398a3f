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
// Fails, as check_distinct_members, when a member of `constellation` and a member of `other`, or
// `external` (each optional), share a satellite id and nothing tells whether they are one object
// (shared_id_standing undecided: no two catalogue numbers, and other element sets or states). A
// screen leaves one object out and screens two; members of one constellation may share an id,
// their rows kept apart by key.
[[nodiscard]] std::expected<void, PropagationError> check_shared_ids_across(const Constellation& constellation,
                                                                           const Constellation* other,
                                                                           const Satellite* external = nullptr);
// The same as the screens' failure.
[[nodiscard]] std::expected<void, PropagationError> check_distinct_screened(MemberName name,
                                                                           const Constellation& constellation,
                                                                           const Constellation* other = nullptr,
                                                                           const Satellite* external = nullptr);

}  // namespace tarvelo::bodies
