#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// How sensor time left idle after demand is placed is used.
enum class SensorDowntimeStrategy : std::uint8_t { RedundantCollection = 0, UntaskedObjectCoverage = 1, Hybrid = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(SensorDowntimeStrategy) {
    using enum SensorDowntimeStrategy;
    return std::to_array<EnumMember<SensorDowntimeStrategy>>({{RedundantCollection, "RedundantCollection"},
                                                              {UntaskedObjectCoverage, "UntaskedObjectCoverage"},
                                                              {Hybrid, "Hybrid"}});
}

[[nodiscard]] constexpr std::string_view to_string(SensorDowntimeStrategy value) { return enum_text(value); }

}  // namespace tarvelo::events
