#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::frames {

// The nutation series of the Earth-orientation computation. The full IAU 2000A
// series is chosen through PerformancePriority::Precision instead.
enum class NutationModel : std::uint8_t {
    IAU2000B = 0,  // 77 luni-solar terms and one planetary term
};

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(NutationModel) {
    using enum NutationModel;
    return std::to_array<EnumMember<NutationModel>>({{IAU2000B, "IAU2000B"}});
}

[[nodiscard]] constexpr std::string_view to_string(NutationModel value) { return enum_text(value); }

}  // namespace tarvelo::frames
