#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// The relative-motion model of the Monte Carlo collision probability.
enum class PcSampleMotion : std::uint8_t { LinearRelative = 0, TwoBody = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(PcSampleMotion) {
    using enum PcSampleMotion;
    return std::to_array<EnumMember<PcSampleMotion>>({{LinearRelative, "LinearRelative"}, {TwoBody, "TwoBody"}});
}

[[nodiscard]] constexpr std::string_view to_string(PcSampleMotion value) { return enum_text(value); }

}  // namespace tarvelo::events
