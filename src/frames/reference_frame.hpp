#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::frames {

// The frame of a Cartesian vector or state. Every optional frame argument defaults to TEME.
enum class ReferenceFrame : std::uint8_t { TEME = 0, ITRF = 1, PEF = 2, J2000 = 3, GCRS = 4, RIC = 5 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(ReferenceFrame) {
    using enum ReferenceFrame;
    return std::to_array<EnumMember<ReferenceFrame>>(
        {{TEME, "TEME"}, {ITRF, "ITRF"}, {PEF, "PEF"}, {J2000, "J2000"}, {GCRS, "GCRS"}, {RIC, "RIC"}});
}

[[nodiscard]] constexpr std::string_view to_string(ReferenceFrame value) { return enum_text(value); }

}  // namespace tarvelo::frames
