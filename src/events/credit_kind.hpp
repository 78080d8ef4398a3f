#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::events {

// Why a committed observation counted toward an effect, most direct first.
enum class CreditKind : std::uint8_t { Dedicated = 0, Contributing = 1, Collateral = 2, Opportunistic = 3 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(CreditKind) {
    using enum CreditKind;
    return std::to_array<EnumMember<CreditKind>>({{Dedicated, "Dedicated"},
                                                  {Contributing, "Contributing"},
                                                  {Collateral, "Collateral"},
                                                  {Opportunistic, "Opportunistic"}});
}

[[nodiscard]] constexpr std::string_view to_string(CreditKind value) { return enum_text(value); }

}  // namespace tarvelo::events
