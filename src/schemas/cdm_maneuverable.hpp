#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::schemas {

// The CDM MANEUVERABLE keyword; to_string gives its token.
enum class CDMManeuverable : std::uint8_t { Yes = 0, No = 1, NotApplicable = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(CDMManeuverable) {
    using enum CDMManeuverable;
    return std::to_array<EnumMember<CDMManeuverable>>(
        {{Yes, "YES", "Yes"}, {No, "NO", "No"}, {NotApplicable, "N/A", "NotApplicable"}});
}

[[nodiscard]] constexpr std::string_view to_string(CDMManeuverable value) { return enum_text(value); }

}  // namespace tarvelo::schemas
