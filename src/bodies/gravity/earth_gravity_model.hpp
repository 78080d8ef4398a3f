#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::bodies {

// The Earth gravity model a force model uses.
enum class EarthGravityModel : std::uint8_t { EGM96 = 0, EGM2008 = 1, WGS84 = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(EarthGravityModel) {
    using enum EarthGravityModel;
    return std::to_array<EnumMember<EarthGravityModel>>({{EGM96, "EGM96"}, {EGM2008, "EGM2008"}, {WGS84, "WGS84"}});
}

[[nodiscard]] constexpr std::string_view to_string(EarthGravityModel value) { return enum_text(value); }

}  // namespace tarvelo::bodies
