#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::bodies {

// How Sun and Moon positions are evaluated: the analytic series or the tabulated files.
enum class EphemerisSource : std::uint8_t { Analytical = 0, Horizons = 1 };

[[nodiscard]] constexpr std::string_view to_string(EphemerisSource value) {
    constexpr std::string_view names[] = {"Analytical", "Horizons"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::bodies
