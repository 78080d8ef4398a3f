#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::propagation {

// A direction a target constrains in the chief's RIC axes, in the order the targeting equations are stacked.
enum class TargetDirection : std::uint8_t {
    RADIAL = 0,
    IN_TRACK = 1,
    CROSS_TRACK = 2,
    RADIAL_RATE = 3,
    IN_TRACK_RATE = 4,
    CROSS_TRACK_RATE = 5
};

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(TargetDirection) {
    using enum TargetDirection;
    return std::to_array<EnumMember<TargetDirection>>({{RADIAL, "radial position", "RADIAL"},
                                                       {IN_TRACK, "in-track position", "IN_TRACK"},
                                                       {CROSS_TRACK, "cross-track position", "CROSS_TRACK"},
                                                       {RADIAL_RATE, "radial velocity", "RADIAL_RATE"},
                                                       {IN_TRACK_RATE, "in-track velocity", "IN_TRACK_RATE"},
                                                       {CROSS_TRACK_RATE, "cross-track velocity", "CROSS_TRACK_RATE"}});
}

[[nodiscard]] constexpr std::string_view to_string(TargetDirection value) { return enum_text(value); }

}  // namespace tarvelo::propagation
