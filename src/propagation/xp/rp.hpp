#pragma once
// Solar radiation pressure in the XP theory: the Sun's direction in the orbit frame
// (getrpterms), the periodic corrections at one point (radper) and the rates
// averaged over the sunlit arc outside a cylindrical Earth shadow (rpdotz).
#include <array>
#include <span>

#include "propagation/xp/xp_constants.hpp"

namespace tarvelo::propagation::xp {

// (r0, r1, r2, r3): the Sun direction from lambda, epsilon against P, Q and W.
[[nodiscard]] std::array<double, 4> getrpterms(std::span<const double> kep, std::span<const double> rp_terms,
                                               double cos_i, double sin_i) noexcept;

// Corrections (dL, dn, dchi, dpsi, daf, dag) at eccentric anomaly `ecc_anomaly`.
[[nodiscard]] std::array<double, 6> radper(std::span<const double> kep, double n, std::span<const double> rp_terms,
                                           double rp_coeff, double ecc_anomaly) noexcept;
// The same at the eccentric anomaly of `angles`, from the angles computed once by the caller.
[[nodiscard]] std::array<double, 6> radper(std::span<const double> kep, const PeriodicAngles& angles, double n,
                                           std::span<const double> rp_terms, double rp_coeff) noexcept;

// The radiation-pressure contribution vector (L', n', chi', psi', af', ag', e').
[[nodiscard]] ContributionVector rpdotz(std::span<const double> kep, std::span<const double> rp_terms,
                                        std::span<const double> sun_dir, double rp_coeff) noexcept;

}  // namespace tarvelo::propagation::xp
