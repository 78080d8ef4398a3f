#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::propagation {

// A closed-form event of motion relative to a chief.
enum class RelativeEvent : std::uint8_t { TANGENT = 0, NODE = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(RelativeEvent) {
    using enum RelativeEvent;
    return std::to_array<EnumMember<RelativeEvent>>(
        {{TANGENT, "relative tangent", "TANGENT"}, {NODE, "relative node", "NODE"}});
}

[[nodiscard]] constexpr std::string_view to_string(RelativeEvent value) { return enum_text(value); }

}  // namespace tarvelo::propagation
