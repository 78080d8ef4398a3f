#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::schemas {

// The OMM MEAN_ELEMENT_THEORY keyword; to_string gives its CCSDS token.
enum class MeanElementTheory : std::uint8_t { SGP4 = 0, SGP4XP = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(MeanElementTheory) {
    using enum MeanElementTheory;
    return std::to_array<EnumMember<MeanElementTheory>>({{SGP4, "SGP4"}, {SGP4XP, "SGP4-XP", "SGP4XP"}});
}

[[nodiscard]] constexpr std::string_view to_string(MeanElementTheory value) { return enum_text(value); }

}  // namespace tarvelo::schemas
