#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::frames {

// How a relative state between two objects is expressed.
enum class RelativeFrame : std::uint8_t {
    Rotating = 0,  // the RIC frame, co-rotating with the reference orbit
    Inertial = 1,  // position and velocity difference in the inertial frame
};

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(RelativeFrame) {
    using enum RelativeFrame;
    return std::to_array<EnumMember<RelativeFrame>>({{Rotating, "Rotating"}, {Inertial, "Inertial"}});
}

[[nodiscard]] constexpr std::string_view to_string(RelativeFrame value) { return enum_text(value); }

}  // namespace tarvelo::frames
