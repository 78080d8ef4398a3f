#pragma once
// First-order J2 short-period corrections of the XP theory at one true anomaly.
#include <array>
#include <span>

namespace tarvelo::propagation::xp {

// (r, dr, di, du, drdot, drfdot, dOmega) for kep (a, e, i, M, -, omega) at the true
// anomaly given by its sine and cosine; beta = sqrt(1 - e^2).
[[nodiscard]] std::array<double, 7> sandper(std::span<const double> kep, double sin_f, double cos_f,
                                            double beta) noexcept;

}  // namespace tarvelo::propagation::xp
