#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// The scalar scored per candidate site when coverage is mapped.
enum class CoverageMetric : std::uint8_t { UniqueSatellitesCovered = 0, PassCount = 1, TotalAccessTime = 2, MultiSensorCoverage = 3, UniqueThenAccessTime = 4, TotalVisibilitiesThenAccessTime = 5 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(CoverageMetric) {
    using enum CoverageMetric;
    return std::to_array<EnumMember<CoverageMetric>>(
        {{UniqueSatellitesCovered, "UniqueSatellitesCovered"},
         {PassCount, "PassCount"},
         {TotalAccessTime, "TotalAccessTime"},
         {MultiSensorCoverage, "MultiSensorCoverage"},
         {UniqueThenAccessTime, "UniqueThenAccessTime"},
         {TotalVisibilitiesThenAccessTime, "TotalVisibilitiesThenAccessTime"}});
}

[[nodiscard]] constexpr std::string_view to_string(CoverageMetric value) { return enum_text(value); }

}  // namespace tarvelo::events
