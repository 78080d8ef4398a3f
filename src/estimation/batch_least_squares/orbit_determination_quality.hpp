#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// Quality of an orbit-determination solution, from high to low.
enum class OrbitDeterminationQuality : std::uint8_t { High = 0, Medium = 1, Low = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(OrbitDeterminationQuality) {
    using enum OrbitDeterminationQuality;
    return std::to_array<EnumMember<OrbitDeterminationQuality>>({{High, "High"}, {Medium, "Medium"}, {Low, "Low"}});
}

[[nodiscard]] constexpr std::string_view to_string(OrbitDeterminationQuality value) { return enum_text(value); }

}  // namespace tarvelo::estimation
