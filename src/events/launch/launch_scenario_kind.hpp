#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// The family of a simulated launch-intercept truth-arc scenario; CoOrbital is the default.
enum class LaunchScenarioKind : std::uint8_t { CoOrbital = 0, HighVelocity = 1, NewLaunch = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(LaunchScenarioKind) {
    using enum LaunchScenarioKind;
    return std::to_array<EnumMember<LaunchScenarioKind>>(
        {{CoOrbital, "CoOrbital"}, {HighVelocity, "HighVelocity"}, {NewLaunch, "NewLaunch"}});
}

[[nodiscard]] constexpr std::string_view to_string(LaunchScenarioKind value) { return enum_text(value); }

}  // namespace tarvelo::events
