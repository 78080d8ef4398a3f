#pragma once
// Size-of-orbit conversions: semi-major axis, mean motion and period, and the
// Kozai / Brouwer mean-motion pair of the GP element sets.
#include <expected>

#include "elements/error.hpp"

namespace tarvelo::elements {

// a = cbrt(mu / n^2) for a mean motion n in rad/s; fails for n <= 0 ("Mean motion must be positive").
[[nodiscard]] std::expected<double, ElementsError> semi_major_axis_from_mean_motion(double n_rad_s, double mu);

// The same from a mean motion in rev/day.
[[nodiscard]] std::expected<double, ElementsError> semi_major_axis_from_mean_motion_rev_day(double n_rev_day,
                                                                                           double mu);

// sqrt(mu / a^3) in rev/day; fails for a <= 0 ("Semi-major axis must be positive").
[[nodiscard]] std::expected<double, ElementsError> mean_motion_from_semi_major_axis(double a_km, double mu);

// sqrt(mu / a^3) in rev/day and 2 pi sqrt(a^3 / mu) in s; NaN when a <= 0.
[[nodiscard]] double mean_motion_rev_day(double a_km, double mu);
[[nodiscard]] double keplerian_period(double a_km, double mu);

// The EGM96 period of a semi-major axis; 5400 s for a semi-major axis that is not positive and finite.
[[nodiscard]] double orbital_period(double a_km);

// Brouwer mean motion of a Kozai mean motion (rev/day in and out; inclination in rad), WGS-72 constants.
[[nodiscard]] double kozai_to_brouwer(double eccentricity, double inclination, double mean_motion_kozai);

// The inverse, by seven Newton steps with a central-difference derivative.
[[nodiscard]] double brouwer_to_kozai(double eccentricity, double inclination, double mean_motion_brouwer);

}  // namespace tarvelo::elements
