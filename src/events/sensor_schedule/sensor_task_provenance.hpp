#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// Why a scheduled sensor task sits on the timeline.
enum class SensorTaskProvenance : std::uint8_t { Goal = 0, Backfill = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(SensorTaskProvenance) {
    using enum SensorTaskProvenance;
    return std::to_array<EnumMember<SensorTaskProvenance>>({{Goal, "Goal"}, {Backfill, "Backfill"}});
}

[[nodiscard]] constexpr std::string_view to_string(SensorTaskProvenance value) { return enum_text(value); }

}  // namespace tarvelo::events
