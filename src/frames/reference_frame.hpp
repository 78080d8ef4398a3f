#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::frames {

// The frame of a Cartesian vector or state. Every optional frame argument defaults to TEME.
enum class ReferenceFrame : std::uint8_t { TEME = 0, ITRF = 1, PEF = 2, J2000 = 3, GCRS = 4, RIC = 5 };

[[nodiscard]] constexpr std::string_view to_string(ReferenceFrame frame) {
    constexpr std::string_view names[] = {"TEME", "ITRF", "PEF", "J2000", "GCRS", "RIC"};
    return names[static_cast<int>(frame)];
}

}  // namespace tarvelo::frames
