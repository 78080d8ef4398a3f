#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::events {

// The scalar scored per candidate site when coverage is mapped.
enum class CoverageMetric : std::uint8_t { UniqueSatellitesCovered = 0, PassCount = 1, TotalAccessTime = 2, MultiSensorCoverage = 3, UniqueThenAccessTime = 4, TotalVisibilitiesThenAccessTime = 5 };

[[nodiscard]] constexpr std::string_view to_string(CoverageMetric value) {
    constexpr std::string_view names[] = {"UniqueSatellitesCovered", "PassCount", "TotalAccessTime", "MultiSensorCoverage", "UniqueThenAccessTime", "TotalVisibilitiesThenAccessTime"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::events
