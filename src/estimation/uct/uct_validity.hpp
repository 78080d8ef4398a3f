#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// The verdict on the physical validity of an uncorrelated track.
enum class UCTValidity : std::uint8_t { LikelyReal = 0, PossibleCrossTag = 1, PossibleManeuver = 2, Inconclusive = 3 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(UCTValidity) {
    using enum UCTValidity;
    return std::to_array<EnumMember<UCTValidity>>({{LikelyReal, "LikelyReal"},
                                                   {PossibleCrossTag, "PossibleCrossTag"},
                                                   {PossibleManeuver, "PossibleManeuver"},
                                                   {Inconclusive, "Inconclusive"}});
}

[[nodiscard]] constexpr std::string_view to_string(UCTValidity value) { return enum_text(value); }

}  // namespace tarvelo::estimation
