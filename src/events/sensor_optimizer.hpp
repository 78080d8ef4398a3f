#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::events {

// The optimizer that fills the soft band of a sensor schedule.
enum class SensorOptimizer : std::uint8_t { Greedy = 0, EffectWeighted = 1, ConstraintProgramming = 2 };

[[nodiscard]] constexpr std::string_view to_string(SensorOptimizer value) {
    constexpr std::string_view names[] = {"Greedy", "EffectWeighted", "ConstraintProgramming"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::events
