#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// The optimizer that fills the soft band of a sensor schedule.
enum class SensorOptimizer : std::uint8_t { Greedy = 0, EffectWeighted = 1, ConstraintProgramming = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(SensorOptimizer) {
    using enum SensorOptimizer;
    return std::to_array<EnumMember<SensorOptimizer>>(
        {{Greedy, "Greedy"}, {EffectWeighted, "EffectWeighted"}, {ConstraintProgramming, "ConstraintProgramming"}});
}

[[nodiscard]] constexpr std::string_view to_string(SensorOptimizer value) { return enum_text(value); }

}  // namespace tarvelo::events
