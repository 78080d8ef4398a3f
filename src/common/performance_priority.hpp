#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo {

// Accuracy against cost. For the GCRS-ITRS rotation, Precision selects the IAU 2006/2000A
// CIP series; Balanced and Speed the IAU 2006 Fukushima-Williams angles with IAU 2000B nutation.
enum class PerformancePriority : std::uint8_t { Precision = 0, Balanced = 1, Speed = 2 };

[[nodiscard]] constexpr std::string_view to_string(PerformancePriority priority) {
    constexpr std::string_view names[] = {"Precision", "Balanced", "Speed"};
    return names[static_cast<int>(priority)];
}

}  // namespace tarvelo
