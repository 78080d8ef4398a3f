#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::time {

// The time scale of an epoch.
enum class TimeSystem : std::uint8_t { UTC = 0, TAI = 1, TT = 2, UT1 = 3, TDB = 4, GPS = 5 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(TimeSystem) {
    using enum TimeSystem;
    return std::to_array<EnumMember<TimeSystem>>(
        {{UTC, "UTC"}, {TAI, "TAI"}, {TT, "TT"}, {UT1, "UT1"}, {TDB, "TDB"}, {GPS, "GPS"}});
}

[[nodiscard]] constexpr std::string_view to_string(TimeSystem value) { return enum_text(value); }

}  // namespace tarvelo::time
