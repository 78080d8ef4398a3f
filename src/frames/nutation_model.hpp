#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::frames {

// The nutation series of the Earth-orientation computation. The full IAU 2000A
// series is chosen through PerformancePriority::Precision instead.
enum class NutationModel : std::uint8_t {
    IAU2000B = 0,  // 77 luni-solar terms and one planetary term
};

[[nodiscard]] constexpr std::string_view to_string(NutationModel) { return "IAU2000B"; }

}  // namespace tarvelo::frames
