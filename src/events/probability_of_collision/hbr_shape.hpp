#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// Hard-body region shape of the two-dimensional collision-probability integral.
enum class HBRShape : std::uint8_t { Circle = 0, Square = 1, SquareEquivalentArea = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(HBRShape) {
    using enum HBRShape;
    return std::to_array<EnumMember<HBRShape>>(
        {{Circle, "Circle"}, {Square, "Square"}, {SquareEquivalentArea, "SquareEquivalentArea"}});
}

[[nodiscard]] constexpr std::string_view to_string(HBRShape value) { return enum_text(value); }

}  // namespace tarvelo::events
