#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::schemas {

// The OMM MEAN_ELEMENT_THEORY keyword; to_string gives its CCSDS token.
enum class MeanElementTheory : std::uint8_t { SGP4 = 0, SGP4XP = 1 };

[[nodiscard]] constexpr std::string_view to_string(MeanElementTheory value) {
    constexpr std::string_view names[] = {"SGP4", "SGP4-XP"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::schemas
