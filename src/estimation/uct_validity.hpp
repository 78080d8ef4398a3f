#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::estimation {

// The verdict on the physical validity of an uncorrelated track.
enum class UCTValidity : std::uint8_t { LikelyReal = 0, PossibleCrossTag = 1, PossibleManeuver = 2, Inconclusive = 3 };

[[nodiscard]] constexpr std::string_view to_string(UCTValidity value) {
    constexpr std::string_view names[] = {"LikelyReal", "PossibleCrossTag", "PossibleManeuver", "Inconclusive"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::estimation
