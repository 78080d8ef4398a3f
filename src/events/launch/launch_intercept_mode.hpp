#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// The intercept geometry a launch at-risk screen evaluates; DirectAscent is the default.
enum class LaunchInterceptMode : std::uint8_t { DirectAscent = 0, CoOrbital = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(LaunchInterceptMode) {
    using enum LaunchInterceptMode;
    return std::to_array<EnumMember<LaunchInterceptMode>>({{DirectAscent, "DirectAscent"}, {CoOrbital, "CoOrbital"}});
}

[[nodiscard]] constexpr std::string_view to_string(LaunchInterceptMode value) { return enum_text(value); }

}  // namespace tarvelo::events
