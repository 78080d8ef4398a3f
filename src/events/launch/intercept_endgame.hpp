#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// Terminal behaviour of a generated intercept.
enum class InterceptEndgame : std::uint8_t { KineticHit = 0, Rendezvous = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(InterceptEndgame) {
    using enum InterceptEndgame;
    return std::to_array<EnumMember<InterceptEndgame>>({{KineticHit, "KineticHit"}, {Rendezvous, "Rendezvous"}});
}

[[nodiscard]] constexpr std::string_view to_string(InterceptEndgame value) { return enum_text(value); }

}  // namespace tarvelo::events
