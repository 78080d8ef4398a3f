#pragma once
// Luni-solar data of an instant (getlsdata) and the orbit-averaged drag rates
// (sdrag) of the XP theory.
#include <cstdint>
#include <span>
#include <utility>

#include "propagation/xp/xp_constants.hpp"

namespace tarvelo::propagation::xp {

// The luni-solar data at a DS50 date: 0; Moon unit vector; Moon distance (ER); Sun
// unit vector; Sun distance in units of `radius_km`; (r/a)^2 of the Sun; Sun
// ecliptic longitude; mean obliquity; 0; 0. Directions refer to the mean equator
// and equinox of date.
// References: the Sun from the Meeus-style mean elements with the equation of the
// centre to e^5; the Moon from the Delaunay arguments of the IAU 1980 nutation
// theory with the principal terms of Brown's lunar theory.
[[nodiscard]] LsData getlsdata(double ds50, double radius_km) noexcept;

struct DragRates {
    RateSextet rates{};  // n', e', i', e*omega', Omega', M' + omega'
    std::uint32_t status = 0;
};

// Orbit-averaged drag rates over an arc around perigee: status 0, 9 (n <= 0),
// 10 (1 - e^2 <= 1e-12) or 98 (fewer than six kep values), rates zero unless 0.
[[nodiscard]] DragRates sdrag(std::span<const double> kep, std::span<const double> sun_frame, double n,
                              double drag_coeff, double epoch_ds50, double t_minutes) noexcept;

// The steps of sdrag, exposed for their known answers.
[[nodiscard]] std::pair<int, double> drag_fyklok(double ds50) noexcept;  // (year, day of year from 1.0)
[[nodiscard]] bool drag_isleapyr(int year) noexcept;
[[nodiscard]] std::pair<double, double> drag_genflx(double ds50) noexcept;  // (F10.7, Ap)
// Density (kg/m^3) at a height in km from the temperature table lookup.
[[nodiscard]] double drag_jach70xp(double day, double days_in_year, double height_km, double sin_lat, double hour_angle,
                                   double geodetic_lat, double sun_declination, double flux, double ap) noexcept;

}  // namespace tarvelo::propagation::xp
