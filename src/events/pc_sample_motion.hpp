#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::events {

// The relative-motion model of the Monte Carlo collision probability.
enum class PcSampleMotion : std::uint8_t { LinearRelative = 0, TwoBody = 1 };

[[nodiscard]] constexpr std::string_view to_string(PcSampleMotion value) {
    constexpr std::string_view names[] = {"LinearRelative", "TwoBody"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::events
