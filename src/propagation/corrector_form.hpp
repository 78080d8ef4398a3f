#pragma once
#include <cstdint>
#include <string_view>

namespace tarvelo::propagation {

// Gauss-Jackson corrector: Pec reuses the predicted acceleration, Pece evaluates the forces again.
enum class CorrectorForm : std::uint8_t { Pec = 0, Pece = 1 };

[[nodiscard]] constexpr std::string_view to_string(CorrectorForm value) {
    constexpr std::string_view names[] = {"Pec", "Pece"};
    return names[static_cast<int>(value)];
}

}  // namespace tarvelo::propagation
