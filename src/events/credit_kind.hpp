#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::events {

// Why a committed observation counted toward an effect, most direct first.
enum class CreditKind : std::uint8_t { Dedicated = 0, Contributing = 1, Collateral = 2, Opportunistic = 3 };

[[nodiscard]] constexpr std::string_view to_string(CreditKind value) {
    constexpr std::string_view names[] = {"Dedicated", "Contributing", "Collateral", "Opportunistic"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::events
