#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::propagation {

// Which of the two correction stages produced a plan: impulses, then finite burns on a named thruster.
enum class CorrectionStage : std::uint8_t { IMPULSIVE = 0, FINITE = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(CorrectionStage) {
    using enum CorrectionStage;
    return std::to_array<EnumMember<CorrectionStage>>(
        {{IMPULSIVE, "impulsive", "IMPULSIVE"}, {FINITE, "finite-burn", "FINITE"}});
}

[[nodiscard]] constexpr std::string_view to_string(CorrectionStage value) { return enum_text(value); }

}  // namespace tarvelo::propagation
