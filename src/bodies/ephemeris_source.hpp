#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::bodies {

// How Sun and Moon positions are evaluated: the analytic series or the tabulated files.
enum class EphemerisSource : std::uint8_t { Analytical = 0, Horizons = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(EphemerisSource) {
    using enum EphemerisSource;
    return std::to_array<EnumMember<EphemerisSource>>({{Analytical, "Analytical"}, {Horizons, "Horizons"}});
}

[[nodiscard]] constexpr std::string_view to_string(EphemerisSource value) { return enum_text(value); }

}  // namespace tarvelo::bodies
