#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::schemas {

// The OEM INTERPOLATION keyword; to_string gives its CCSDS token.
enum class InterpolationMethod : std::uint8_t { Linear = 0, Lagrange = 1, Hermite = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(InterpolationMethod) {
    using enum InterpolationMethod;
    return std::to_array<EnumMember<InterpolationMethod>>(
        {{Linear, "LINEAR", "Linear"}, {Lagrange, "LAGRANGE", "Lagrange"}, {Hermite, "HERMITE", "Hermite"}});
}

[[nodiscard]] constexpr std::string_view to_string(InterpolationMethod value) { return enum_text(value); }

}  // namespace tarvelo::schemas
