#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo {

// Accuracy against cost. For the GCRS-ITRS rotation, Precision selects the IAU 2006/2000A
// CIP series; Balanced and Speed the IAU 2006 Fukushima-Williams angles with IAU 2000B nutation.
enum class PerformancePriority : std::uint8_t { Precision = 0, Balanced = 1, Speed = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(PerformancePriority) {
    using enum PerformancePriority;
    return std::to_array<EnumMember<PerformancePriority>>(
        {{Precision, "Precision"}, {Balanced, "Balanced"}, {Speed, "Speed"}});
}

[[nodiscard]] constexpr std::string_view to_string(PerformancePriority value) { return enum_text(value); }

}  // namespace tarvelo
