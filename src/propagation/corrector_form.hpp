#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::propagation {

// Gauss-Jackson corrector: Pec reuses the predicted acceleration, Pece evaluates the forces again.
enum class CorrectorForm : std::uint8_t { Pec = 0, Pece = 1 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(CorrectorForm) {
    using enum CorrectorForm;
    return std::to_array<EnumMember<CorrectorForm>>({{Pec, "Pec"}, {Pece, "Pece"}});
}

[[nodiscard]] constexpr std::string_view to_string(CorrectorForm value) { return enum_text(value); }

}  // namespace tarvelo::propagation
