#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::bodies {

// The bodies a force model or a lighting computation refers to.
enum class CelestialBody : std::uint8_t { Earth = 0, Sun = 1, Moon = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(CelestialBody) {
    using enum CelestialBody;
    return std::to_array<EnumMember<CelestialBody>>({{Earth, "Earth"}, {Sun, "Sun"}, {Moon, "Moon"}});
}

[[nodiscard]] constexpr std::string_view to_string(CelestialBody value) { return enum_text(value); }

// Mean equatorial radius in km.
[[nodiscard]] constexpr double equatorial_radius_km(CelestialBody body) {
    constexpr double radii[] = {6378.136, 695700.0, 1737.4};
    return radii[static_cast<int>(body)];
}

inline constexpr double SUN_GM = 132712440041.27942;  // km^3/s^2
inline constexpr double MOON_GM = 4902.80011845755;   // km^3/s^2

}  // namespace tarvelo::bodies
