#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::schemas {

// The CDM MANEUVERABLE keyword; to_string gives its token.
enum class CDMManeuverable : std::uint8_t { Yes = 0, No = 1, NotApplicable = 2 };

[[nodiscard]] constexpr std::string_view to_string(CDMManeuverable value) {
    constexpr std::string_view names[] = {"YES", "NO", "N/A"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::schemas
