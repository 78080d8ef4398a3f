#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// How a particle filter draws replacement indices when its cloud degenerates.
enum class ResamplingStrategy : std::uint8_t { Systematic = 0, Multinomial = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(ResamplingStrategy) {
    using enum ResamplingStrategy;
    return std::to_array<EnumMember<ResamplingStrategy>>({{Systematic, "Systematic"}, {Multinomial, "Multinomial"}});
}

[[nodiscard]] constexpr std::string_view to_string(ResamplingStrategy value) { return enum_text(value); }

}  // namespace tarvelo::estimation
