#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::schemas {

// The CDM COVARIANCE_METHOD keyword; to_string gives its CCSDS token.
enum class CDMCovarianceMethod : std::uint8_t { Calculated = 0, Default = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(CDMCovarianceMethod) {
    using enum CDMCovarianceMethod;
    return std::to_array<EnumMember<CDMCovarianceMethod>>(
        {{Calculated, "CALCULATED", "Calculated"}, {Default, "DEFAULT", "Default"}});
}

[[nodiscard]] constexpr std::string_view to_string(CDMCovarianceMethod value) { return enum_text(value); }

}  // namespace tarvelo::schemas
