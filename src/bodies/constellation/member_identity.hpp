#pragma once
// One name per object in a constellation's reports. Members appear in results under their key
// (close approaches), their own id (horizon passes, proximity events) or the id their cached
// ephemeris carries (sensor access): two different satellites under one name, within a
// constellation, across two or against an outside satellite, would be read as one object.
#include <cstdint>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bodies/constellation/constellation.hpp"

namespace tarvelo::bodies {

enum class MemberName : std::uint8_t { Key, SatelliteId, CachedEphemerisId };

// Fails, naming the id and what tells the two apart, when two different satellites among the
// members of `constellation` and of `other` and `external` (each optional) share a name.
[[nodiscard]] std::expected<void, std::string> check_distinct_members(MemberName name,
                                                                     const Constellation& constellation,
                                                                     const Constellation* other = nullptr,
                                                                     const Satellite* external = nullptr);
// The names a screen gives its members in its rows: their keys, or their own ids. An id that
// names nothing (empty), that two members of one side carry (two pieces of one break-up under one
// name, a burned satellite beside its old element set), or that satellites on two sides carry
// without being one object, does not tell its member apart: that member goes by its key, as
// close-approach rows always do.
class ScreenNames {
public:
    explicit ScreenNames(MemberName name, std::set<std::string, std::less<>> keyed_ids = {})
        : name_(name), keyed_ids_(std::move(keyed_ids)) {}
    [[nodiscard]] std::string_view operator()(std::string_view key, const Satellite& member) const;

private:
    MemberName name_;
    std::set<std::string, std::less<>> keyed_ids_;
};

// The names of a screen of `constellation` against `other` or `external` (each optional), or the
// refusal when the screen would mix up two satellites. Members with one catalogue number are one
// object (same_object), never screened against each other. Within a side, names cannot mix up two
// objects (keys are unique, and a shared id gives way to the keys); a name that still falls on
// two satellites that are not one object is refused. Across the sides (the members of `other`,
// or `external` under its id): a name shared by two satellites that are not one object, or an id
// shared by two that nothing tells apart (shared_id_standing undecided), is refused. One object on
// both sides is left out of the screen; two objects under one id are screened, their rows kept
// apart by name.
[[nodiscard]] std::expected<ScreenNames, PropagationError> check_screened_sides(MemberName name,
                                                                               const Constellation& constellation,
                                                                               const Constellation* other,
                                                                               const Satellite* external = nullptr);

}  // namespace tarvelo::bodies
