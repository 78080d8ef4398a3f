#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// Operating mode of a self-relaxing sequential estimator.
enum class EstimationFilterMode : std::uint8_t { Nominal = 0, Recovering = 1, Failing = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(EstimationFilterMode) {
    using enum EstimationFilterMode;
    return std::to_array<EnumMember<EstimationFilterMode>>(
        {{Nominal, "Nominal"}, {Recovering, "Recovering"}, {Failing, "Failing"}});
}

[[nodiscard]] constexpr std::string_view to_string(EstimationFilterMode value) { return enum_text(value); }

}  // namespace tarvelo::estimation
