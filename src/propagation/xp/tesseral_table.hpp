#pragma once
// The tesseral table of the resonance rates: Kaula's inclination functions F_lmp(i)
// and eccentricity functions G_lpq(e) with their derivatives, for the harmonics
// that resonate with one resonance type.
//
// Layout (1681 doubles): slot 0 holds the type; F_lmp at 139 + l + 5m + 35p, G_lpq at
// 979 + l + 5p + 35q, each derivative 420 further on. Unused slots are 0.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tarvelo::propagation::xp {

inline constexpr std::size_t TESSERAL_TABLE_LEN = 1681;

[[nodiscard]] constexpr std::size_t inclination_slot(int l, int m, int p) {
    return static_cast<std::size_t>(139 + l + 5 * m + 35 * p);
}
[[nodiscard]] constexpr std::size_t eccentricity_slot(int l, int p, int q) {
    return static_cast<std::size_t>(979 + l + 5 * p + 35 * q);
}
inline constexpr std::size_t DERIVATIVE_OFFSET = 420;

// A zeroed table with the type in slot 0 and, for types 1 to 4, the G and dG/de
// slots of the type filled from their series in e.
[[nodiscard]] std::vector<double> xp_eccentricity_function_table(std::uint32_t type, double e);

// Fills the F and dF/di slots of the table's type (read from slot 0) in place;
// slots beyond the table's length are skipped, types outside 1 to 4 untouched.
void xp_inclination_functions(std::span<double> table, double inclination) noexcept;

// Kaula's unnormalised inclination function and its derivative with respect to i.
[[nodiscard]] std::pair<double, double> kaula_inclination_function(int l, int m, int p, double inclination) noexcept;

}  // namespace tarvelo::propagation::xp
