#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::bodies {

// Confidence of an observation-to-object association, from high to low.
enum class AssociationConfidence : std::uint8_t { High = 0, Medium = 1, Low = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(AssociationConfidence) {
    using enum AssociationConfidence;
    return std::to_array<EnumMember<AssociationConfidence>>({{High, "High"}, {Medium, "Medium"}, {Low, "Low"}});
}

[[nodiscard]] constexpr std::string_view to_string(AssociationConfidence value) { return enum_text(value); }

}  // namespace tarvelo::bodies
