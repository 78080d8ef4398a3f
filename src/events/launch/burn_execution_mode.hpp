#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// Physical model used to execute a scenario manoeuvre.
enum class BurnExecutionMode : std::uint8_t { Finite = 0, Impulsive = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(BurnExecutionMode) {
    using enum BurnExecutionMode;
    return std::to_array<EnumMember<BurnExecutionMode>>({{Finite, "Finite"}, {Impulsive, "Impulsive"}});
}

[[nodiscard]] constexpr std::string_view to_string(BurnExecutionMode value) { return enum_text(value); }

}  // namespace tarvelo::events
