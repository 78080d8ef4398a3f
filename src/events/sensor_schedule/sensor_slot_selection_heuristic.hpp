#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// How the scheduler picks one access slot among several feasible ones; EarliestFeasible is the default.
enum class SensorSlotSelectionHeuristic : std::uint8_t { EarliestFeasible = 0, MinimumSlew = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(SensorSlotSelectionHeuristic) {
    using enum SensorSlotSelectionHeuristic;
    return std::to_array<EnumMember<SensorSlotSelectionHeuristic>>(
        {{EarliestFeasible, "EarliestFeasible"}, {MinimumSlew, "MinimumSlew"}});
}

[[nodiscard]] constexpr std::string_view to_string(SensorSlotSelectionHeuristic value) { return enum_text(value); }

}  // namespace tarvelo::events
