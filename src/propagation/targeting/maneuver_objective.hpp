#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::propagation {

// What a burn-schedule search makes small; the texts are lower-case labels.
enum class ManeuverObjective : std::uint8_t {
    MINIMUM_BURN_COUNT = 0,
    MINIMUM_DELTA_V = 1,
    MINIMUM_TIME = 2,
    MAXIMUM_SUCCESS = 3
};

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(ManeuverObjective) {
    using enum ManeuverObjective;
    return std::to_array<EnumMember<ManeuverObjective>>(
        {{MINIMUM_BURN_COUNT, "minimum burn count", "MINIMUM_BURN_COUNT"},
         {MINIMUM_DELTA_V, "minimum Δv", "MINIMUM_DELTA_V"},
         {MINIMUM_TIME, "minimum time", "MINIMUM_TIME"},
         {MAXIMUM_SUCCESS, "maximum success", "MAXIMUM_SUCCESS"}});
}

[[nodiscard]] constexpr std::string_view to_string(ManeuverObjective value) { return enum_text(value); }

}  // namespace tarvelo::propagation
