#pragma once
// The zonal periodic corrections of PPT3: Brouwer's first-order short-period J2 terms and
// long-period J2, J3, J4 and J5 terms, in Lyddane's non-singular variables, with the
// critical-inclination factor 1/(1 - 5 cos^2 i) damped.
namespace tarvelo::propagation::ppt3_detail {

// Mean elements (Earth radii, radians).
struct Elements {
    double a, e, i, node, argp, m;
};

// Osculating semi-latus rectum (Earth radii), eccentricity, angles and the two
// components sin(i/2) sin(node), sin(i/2) cos(node).
struct Osculating {
    double p, e, m, argp, node, s1, s2;
};

// Brouwer's secular rates (rad per TU) of mean anomaly, perigee and node for the mean
// semi-major axis (Earth radii), eccentricity and cosine of the inclination: to second order
// in J2 and first in J4.
struct SecularRates {
    double mean_anomaly, argp, node;
};
[[nodiscard]] SecularRates zonal_secular_rates(double a, double e, double cos_i);

// The factors of the periodic corrections that depend only on the mean semi-major axis (Earth
// radii), eccentricity and inclination: computed once for an orbit.
struct ZonalCoefficients {
    double a, e, incl, eta, eta2, gamma2, g2, theta, theta2, theta4, sin_i;
    double u;  // damped critical-inclination factor of 1 - 5 cos^2 i
};
[[nodiscard]] ZonalCoefficients zonal_coefficients(double a, double e, double incl);

// Long-period corrections of J3, J4 and J5 in Lyddane's variables: e, i, e dl, sin(i/2) dh and
// the mean longitude l + g + h, at perigee argument `argp`.
struct LongPeriod {
    double de, di, edl, half_dh, dlgh;
};
[[nodiscard]] LongPeriod odd_and_j4_terms(const ZonalCoefficients& k, double argp);

// Mean elements to osculating elements with the corrections of `k`; `true_anomaly` is that of
// the mean orbit.
[[nodiscard]] Osculating brouwer_lyddane(const ZonalCoefficients& k, const Elements& mean, double true_anomaly);

// Kepler's equation by fixed-point steps with Aitken extrapolation (1e-8 rad, ten rounds).
[[nodiscard]] double solve_kepler(double mean_anomaly, double e);

}  // namespace tarvelo::propagation::ppt3_detail
