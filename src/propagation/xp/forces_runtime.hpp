#pragma once
// Geopotential rates of the XP mean elements: the zonal part (gdotz: J2 to second
// order, J3, J4, J5) and the resonant tesseral part (tesral).
#include <cstdint>
#include <span>

#include "propagation/xp/xp_constants.hpp"

namespace tarvelo::propagation::xp {

// Zonal rates of kep (a, e, i, M, Omega, omega) with mean motion n (rad/min).
[[nodiscard]] RateSextet gdotz(std::span<const double> kep, double n) noexcept;

// Resonant tesseral rates at sidereal angle theta; six zeros for a type outside 1 to
// 4 or a table too short for the type.
[[nodiscard]] RateSextet tesral(std::span<const double> kep, std::uint32_t resonance_type,
                                std::span<const double> tesseral_table, double theta) noexcept;

}  // namespace tarvelo::propagation::xp
