#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::bodies {

// The Earth gravity model a force model uses.
enum class EarthGravityModel : std::uint8_t { EGM96 = 0, EGM2008 = 1, WGS84 = 2 };

[[nodiscard]] constexpr std::string_view to_string(EarthGravityModel model) {
    constexpr std::string_view names[] = {"EGM96", "EGM2008", "WGS84"};
    return names[static_cast<int>(model)];
}

}  // namespace tarvelo::bodies
