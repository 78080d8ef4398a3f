#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::estimation {

// How a particle filter draws replacement indices when its cloud degenerates.
enum class ResamplingStrategy : std::uint8_t { Systematic = 0, Multinomial = 1 };

[[nodiscard]] constexpr std::string_view to_string(ResamplingStrategy value) {
    constexpr std::string_view names[] = {"Systematic", "Multinomial"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::estimation
