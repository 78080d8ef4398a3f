#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::schemas {

// The OEM INTERPOLATION keyword; to_string gives its CCSDS token.
enum class InterpolationMethod : std::uint8_t { Linear = 0, Lagrange = 1, Hermite = 2 };

[[nodiscard]] constexpr std::string_view to_string(InterpolationMethod value) {
    constexpr std::string_view names[] = {"LINEAR", "LAGRANGE", "HERMITE"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::schemas
