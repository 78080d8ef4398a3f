#pragma once
// Luni-solar perturbations of the XP theory: orbit-averaged rates to octupole order
// (lsdotz, from pert3 per body), instantaneous rates through Gauss's equations
// (lsrate, for periods of 1100 minutes and more) and the periodic corrections at an
// eccentric anomaly (lsper, from perod3 per body).
#include <array>
#include <span>

#include "propagation/xp/xp_constants.hpp"

namespace tarvelo::propagation::xp {

// Ss, Ss*a/rs, P.s, Q.s, W.s, P.m, Q.m, W.m, Sm, Sm*a/rm.
using LsParams = std::array<double, 10>;

[[nodiscard]] LsParams getlsparams(std::span<const double> kep, std::span<const double> ls_data, double n) noexcept;
[[nodiscard]] RateSextet pert3(std::span<const double> kep, double a_cos, double b_cos, double c_cos, double k2,
                               double k3) noexcept;
[[nodiscard]] RateSextet lsdotz(std::span<const double> kep, std::span<const double> ls_data, double n) noexcept;
[[nodiscard]] RateSextet lsrate(std::span<const double> kep, std::span<const double> ls_data, double n) noexcept;
[[nodiscard]] RateSextet perod3(std::span<const double> kep, double k2, double k3, double a_cos, double b_cos,
                                double c_cos, double phase, double n) noexcept;
[[nodiscard]] RateSextet lsper(std::span<const double> kep, std::span<const double> state,
                               std::span<const double> ls_data, double phase) noexcept;
// The same at the eccentric anomaly of `angles`, from the angles computed once by the caller.
[[nodiscard]] RateSextet lsper(std::span<const double> kep, const PeriodicAngles& angles,
                               std::span<const double> state, std::span<const double> ls_data) noexcept;

}  // namespace tarvelo::propagation::xp
