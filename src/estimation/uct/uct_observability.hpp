#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// Observability of an uncorrelated track against a sensor pass.
enum class UCTObservability : std::uint8_t { Confirmed = 0, Possible = 1, Unavailable = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(UCTObservability) {
    using enum UCTObservability;
    return std::to_array<EnumMember<UCTObservability>>(
        {{Confirmed, "Confirmed"}, {Possible, "Possible"}, {Unavailable, "Unavailable"}});
}

[[nodiscard]] constexpr std::string_view to_string(UCTObservability value) { return enum_text(value); }

}  // namespace tarvelo::estimation
