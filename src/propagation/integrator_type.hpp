#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::propagation {

// The numerical integrator of the extended-perturbation propagator.
enum class IntegratorType : std::uint8_t { RungeKutta4 = 0, DormandPrince54 = 1, GaussJackson8 = 2 };

[[nodiscard]] constexpr std::string_view to_string(IntegratorType value) {
    constexpr std::string_view names[] = {"RungeKutta4", "DormandPrince54", "GaussJackson8"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::propagation
