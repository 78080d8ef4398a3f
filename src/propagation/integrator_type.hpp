#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::propagation {

// The numerical integrator of the extended-perturbation propagator.
enum class IntegratorType : std::uint8_t { RungeKutta4 = 0, DormandPrince54 = 1, GaussJackson8 = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(IntegratorType) {
    using enum IntegratorType;
    return std::to_array<EnumMember<IntegratorType>>(
        {{RungeKutta4, "RungeKutta4"}, {DormandPrince54, "DormandPrince54"}, {GaussJackson8, "GaussJackson8"}});
}

[[nodiscard]] constexpr std::string_view to_string(IntegratorType value) { return enum_text(value); }

}  // namespace tarvelo::propagation
