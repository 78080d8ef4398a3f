#include "propagation/ppt3/brouwer_lyddane.hpp"

#include <algorithm>
#include <cmath>

#include "common/constants.hpp"
#include "math/angles.hpp"
#include "propagation/ppt3/ppt3.hpp"

namespace tarvelo::propagation::ppt3_detail {
namespace {

constexpr double j2_half = 0.00054130789501014;
constexpr double j4_term = 6.2098875e-7;       // -3 J4 / 8
constexpr double minus_j3 = 2.5388100430714e-06;
constexpr double minus_j5 = 2.1848265806466e-07;

using math::reduce_angle;

}  // namespace

ZonalCoefficients zonal_coefficients(double a, double e, double incl) {
    ZonalCoefficients k{};
    k.a = a, k.e = e, k.incl = incl;
    k.eta2 = 1.0 - e * e, k.eta = std::sqrt(k.eta2);
    k.gamma2 = j2_half / (a * a);
    k.g2 = k.gamma2 / (k.eta2 * k.eta2);
    k.theta = std::cos(incl), k.theta2 = k.theta * k.theta, k.theta4 = k.theta2 * k.theta2;
    k.sin_i = std::sin(incl);
    k.u = ppt3_damped_factor(1.0 - 5.0 * k.theta2);
    return k;
}

// Brouwer's J3, J4 and J5 long-period terms. Each comes from a generating function
// kappa G E(e) P(cos i) T(g), divided by the perigee rate and so carrying the damped factor
// U; the 1/e and 1/sin i parts of dl, dg and dh cancel in the sums formed here.
LongPeriod odd_and_j4_terms(const ZonalCoefficients& k, double argp) {
    const double a = k.a, e = k.e, incl = k.incl, u = k.u;
    const double eta2 = k.eta2, eta = k.eta, eta3 = eta2 * eta;
    const double theta = k.theta, theta2 = k.theta2, theta4 = k.theta4;
    const double s = k.sin_i, half = std::sin(incl / 2.0);
    // Lyddane's variables are singular for retrograde equatorial orbits: keep the divisors
    // 1 + cos i and cos(i/2) off zero there.
    const double chalf = std::max(std::cos(incl / 2.0), 1e-12);
    const double one_plus_theta = std::max(1.0 + theta, 1.5e-12);
    const double e2 = e * e;
    const double ratio = 1.0 / (j2_half * a * eta2);  // gamma'_n / gamma'_2 = A_n / (k2 a^(n-2) eta^(2n-4))
    const double k3 = 0.25 * minus_j3 * ratio;
    const double k4 = 5.0 / 24.0 * j4_term * ratio / (a * eta2);
    const double k5a = 5.0 / 64.0 * minus_j5 * ratio / (a * a * eta2 * eta2);
    const double k5b = -35.0 / 1152.0 * minus_j5 * ratio / (a * a * eta2 * eta2);
    // 3 + 16 theta^2 U + 40 theta^4 U^2 appears in the derivative of both the J4 and the J5 sin g
    // inclination functions.
    const double group = 3.0 + 16.0 * theta2 * u + 40.0 * theta4 * u * u;
    const double f4 = 1.0 - 3.0 * theta2 - 8.0 * theta4 * u, f4p = -2.0 * theta * group;
    const double f5a = 1.0 - 9.0 * theta2 - 24.0 * theta4 * u, f5ap = -6.0 * theta * group;
    const double f5b = 1.0 - 5.0 * theta2 - 16.0 * theta4 * u,
                 f5bp = -2.0 * theta * (5.0 + 32.0 * theta2 * u + 80.0 * theta4 * u * u);
    const double cg = std::cos(argp), sg = std::sin(argp);
    const double c2g = std::cos(2.0 * argp), s2g = std::sin(2.0 * argp);
    const double c3g = std::cos(3.0 * argp), s3g = std::sin(3.0 * argp);
    // f4 vanishes with sin^2 i; so does its quotient by sin i, taken as zero at the pole.
    const double f4_over_s = s > 0.0 ? f4 / s : 0.0;
    const double e5 = 4.0 + 3.0 * e2;  // E(e) / e of the J5 sin g term
    // sin(i/2) times (-theta f / sin i + sin i f'), the node part of P' for P = sin i f.
    auto half_node = [&](double f, double fp) { return -theta * f / (2.0 * chalf) + s * half * fp; };
    LongPeriod lp{};
    // J3: E = e, P = sin i, T = cos g.
    lp.de += k3 * eta2 * s * sg;
    lp.di += -k3 * e * theta * sg;
    lp.edl += -k3 * eta3 * s * cg;
    lp.half_dh += k3 * e * theta * cg / (2.0 * chalf);
    lp.dlgh += k3 * e * s * cg * ((1.0 + eta + eta2) / (1.0 + eta) + theta / one_plus_theta);
    // J4: E = e^2, P = f4, T = sin 2g.
    lp.de += -2.0 * k4 * e * eta2 * f4 * c2g;
    lp.di += 2.0 * k4 * e2 * theta * f4_over_s * c2g;
    lp.edl += -2.0 * k4 * e * eta3 * f4 * s2g;
    lp.half_dh += -k4 * e2 * f4p * half * s2g;
    lp.dlgh += k4 * s2g * (-2.0 * eta3 * f4 + (2.0 + e2) * f4 + e2 * (theta - 1.0) * f4p);
    // J5: E = e (4 + 3e^2), P = sin i f5a, T = cos g.
    lp.de += k5a * eta2 * e5 * s * f5a * sg;
    lp.di += -k5a * e * e5 * theta * f5a * sg;
    lp.edl += -k5a * eta3 * (4.0 + 9.0 * e2) * s * f5a * cg;
    lp.half_dh += -k5a * e * e5 * half_node(f5a, f5ap) * cg;
    lp.dlgh += k5a * e * s * cg *
               (f5a * (4.0 + 9.0 * e2) * eta2 / (1.0 + eta) +
                e5 * (5.0 * f5a + (theta - 1.0) * f5ap + theta * f5a / one_plus_theta));
    // J5: E = e^3, P = sin i f5b, T = cos 3g.
    lp.de += 3.0 * k5b * e2 * eta2 * s * f5b * s3g;
    lp.di += -3.0 * k5b * e2 * e * theta * f5b * s3g;
    lp.edl += -3.0 * k5b * e2 * eta3 * s * f5b * c3g;
    lp.half_dh += -k5b * e2 * e * half_node(f5b, f5bp) * c3g;
    lp.dlgh += k5b * e2 * e * s * c3g *
               ((3.0 * eta2 / (1.0 + eta) + 5.0 + theta / one_plus_theta) * f5b + (theta - 1.0) * f5bp);
    return lp;
}

SecularRates zonal_secular_rates(double a, double e, double theta) {
    const double eta2 = 1.0 - e * e, eta = std::sqrt(eta2);
    const double theta2 = theta * theta, theta4 = theta2 * theta2;
    const double g2 = j2_half / (a * a * eta2 * eta2);
    const double g4 = j4_term / (a * a * a * a * eta2 * eta2 * eta2 * eta2);
    const double n0 = std::pow(a, -1.5);
    const double ldot = 1.0 + 1.5 * g2 * eta * (3.0 * theta2 - 1.0) +
                        3.0 / 32.0 * g2 * g2 * eta *
                            ((25.0 * eta2 + 16.0 * eta - 15.0) + (30.0 - 96.0 * eta - 90.0 * eta2) * theta2 +
                             (25.0 * eta2 + 144.0 * eta + 105.0) * theta4) +
                        15.0 / 16.0 * g4 * eta * e * e * (3.0 - 30.0 * theta2 + 35.0 * theta4);
    const double gdot = 1.5 * g2 * (5.0 * theta2 - 1.0) +
                        3.0 / 32.0 * g2 * g2 *
                            ((25.0 * eta2 + 24.0 * eta - 35.0) + (90.0 - 192.0 * eta - 126.0 * eta2) * theta2 +
                             (45.0 * eta2 + 360.0 * eta + 385.0) * theta4) +
                        5.0 / 16.0 * g4 *
                            ((21.0 - 9.0 * eta2) + (126.0 * eta2 - 270.0) * theta2 + (385.0 - 189.0 * eta2) * theta4);
    const double hdot = -3.0 * g2 * theta +
                        3.0 / 8.0 * g2 * g2 *
                            ((9.0 * eta2 + 12.0 * eta - 5.0) * theta + (-5.0 * eta2 - 36.0 * eta - 35.0) * theta2 * theta) +
                        5.0 / 4.0 * g4 * (5.0 - 3.0 * eta2) * theta * (3.0 - 7.0 * theta2);
    return {n0 * ldot, n0 * gdot, n0 * hdot};
}

// Kepler's equation by fixed-point steps with Aitken extrapolation.
double solve_kepler(double mean_anomaly, double e) {
    const double m = reduce_angle(mean_anomaly);
    double e0 = m;
    double extrapolated = m;
    for (int round = 0; round < 10; ++round) {
        const double e1 = m + e * std::sin(e0);
        if (std::fabs(e1 - e0) < 1e-8) return e1;
        const double e2 = m + e * std::sin(e1);
        if (std::fabs(e2 - e1) < 1e-8) return e2;
        double den = 2.0 * e1 - e0 - e2;
        double x = den != 0.0 ? e2 + (e2 - e1) * (e2 - e1) / den : e2;
        const double e3 = m + e * std::sin(x);
        if (std::fabs(e3 - x) < 1e-8) return e3;
        const double e4 = m + e * std::sin(e3);
        if (std::fabs(e4 - e3) < 1e-8) return e4;
        den = 2.0 * e3 - x - e4;
        extrapolated = den != 0.0 ? e4 + (e4 - e3) * (e4 - e3) / den : e4;
        e0 = extrapolated;
    }
    return extrapolated;
}

Osculating brouwer_lyddane(const ZonalCoefficients& k, const Elements& mean, double true_anomaly) {
    // The corrections take their factors from the coefficients' orbit and their phases from
    // the mean angles; they are added to the mean elements.
    const double a = k.a, e = k.e, argp = mean.argp, node = mean.node, m = mean.m;
    const double eta2 = k.eta2, eta = k.eta, gamma2 = k.gamma2, g2 = k.g2;
    const double theta = k.theta, theta2 = k.theta2, theta4 = k.theta4, u = k.u, sin_i = k.sin_i;
    const double f = true_anomaly;
    const double cf = std::cos(f), sf = std::sin(f);
    const double a_r = (1.0 + e * cf) / eta2;
    const double c2w = std::cos(2.0 * argp), s2w = std::sin(2.0 * argp);
    const double c2wf = std::cos(2.0 * argp + f), c2w2f = std::cos(2.0 * argp + 2.0 * f), c2w3f = std::cos(2.0 * argp + 3.0 * f);
    const double s2wf = std::sin(2.0 * argp + f), s2w2f = std::sin(2.0 * argp + 2.0 * f), s2w3f = std::sin(2.0 * argp + 3.0 * f);
    // Equation of the centre (f - M wrapped into [-pi, pi)) plus e sin f.
    const double ef = reduce_angle(f - m + constants::PI) - constants::PI + e * sf;

    const double lp = 1.0 - 11.0 * theta2 - 40.0 * theta4 * u;
    const double da = a * gamma2 * ((3.0 * theta2 - 1.0) * (a_r * a_r * a_r - 1.0 / (eta2 * eta)) +
                                    3.0 * (1.0 - theta2) * a_r * a_r * a_r * c2w2f);
    const double de1 = g2 / 8.0 * e * eta2 * lp * c2w;
    const double de = de1 + eta2 / 2.0 *
                                (gamma2 * ((3.0 * theta2 - 1.0) / (eta2 * eta2 * eta2) *
                                               (e * eta + e / (1.0 + eta) + 3.0 * cf + 3.0 * e * cf * cf + e * e * cf * cf * cf) +
                                           3.0 * (1.0 - theta2) / (eta2 * eta2 * eta2) *
                                               (e + 3.0 * cf + 3.0 * e * cf * cf + e * e * cf * cf * cf) * c2w2f) -
                                 g2 * (1.0 - theta2) * (3.0 * c2wf + c2w3f));
    // lp vanishes with sin^2 i; its quotient by sin i is taken as zero at the pole.
    const double lp_over_s = sin_i > 0.0 ? lp / sin_i : 0.0;
    const double di = -g2 / 8.0 * e * e * theta * lp_over_s * c2w +
                      g2 / 2.0 * theta * sin_i * (3.0 * c2w2f + 3.0 * e * c2wf + e * c2w3f);
    const double short_terms = 6.0 * ef - 3.0 * s2w2f - 3.0 * e * s2wf - e * s2w3f;
    const double node_lp = -g2 / 8.0 * e * e * theta * (11.0 + 80.0 * theta2 * u + 200.0 * theta4 * u * u) * s2w;
    const double lmn = m + argp + node + g2 / 8.0 * eta2 * eta * lp * s2w -
                       g2 / 16.0 *
                           (2.0 + e * e - 11.0 * (2.0 + 3.0 * e * e) * theta2 - 40.0 * (2.0 + 5.0 * e * e) * theta4 * u -
                            400.0 * e * e * theta4 * theta2 * u * u) *
                           s2w +
                       g2 / 4.0 *
                           (-6.0 * (1.0 - 5.0 * theta2) * ef +
                            (3.0 - 5.0 * theta2) * (3.0 * s2w2f + 3.0 * e * s2wf + e * s2w3f)) +
                       node_lp - g2 / 2.0 * theta * short_terms;
    const double edm = g2 / 8.0 * e * eta2 * eta * lp * s2w -
                       g2 / 4.0 * eta2 * eta *
                           (2.0 * (3.0 * theta2 - 1.0) * (a_r * a_r * eta2 + a_r + 1.0) * sf +
                            3.0 * (1.0 - theta2) *
                                ((-a_r * a_r * eta2 - a_r + 1.0) * s2wf + (a_r * a_r * eta2 + a_r + 1.0 / 3.0) * s2w3f));
    const double dnode = node_lp - g2 / 2.0 * theta * short_terms;

    const LongPeriod odd = odd_and_j4_terms(k, argp);

    // Recombine in non-singular form.
    const double cm = std::cos(m), sm = std::sin(m);
    const double d1 = (mean.e + de + odd.de) * sm + (edm + odd.edl) * cm;
    const double d2 = (mean.e + de + odd.de) * cm - (edm + odd.edl) * sm;
    const double m_osc = std::atan2(d1, d2);
    const double e_osc = std::sqrt(d1 * d1 + d2 * d2);
    const double half = std::sin(mean.i / 2.0);
    const double chalf = std::cos(mean.i / 2.0);
    const double cn = std::cos(node), sn = std::sin(node);
    const double half_i = half + chalf * (di + odd.di) / 2.0, half_dh = half * dnode + odd.half_dh;
    const double d3 = half_i * sn + half_dh * cn;
    const double d4 = half_i * cn - half_dh * sn;
    const double node_osc = std::atan2(d3, d4);
    const double argp_osc = lmn + odd.dlgh - m_osc - node_osc;
    const double a_osc = mean.a + da;
    return {a_osc * (1.0 - e_osc * e_osc), e_osc, m_osc, argp_osc, node_osc, d3, d4};
}

}  // namespace tarvelo::propagation::ppt3_detail

namespace tarvelo::propagation {

double ppt3_damped_factor(double y) noexcept {
    // (1 - C) / V times the product of (1 + C^(2^k)), C = exp(-V), is (1 - exp(-100 y^2)) / V.
    constexpr double k = 25.0 / 512.0;
    const double v = k * y * y;
    const double c = std::exp(-v);
    double product = 1.0;
    for (int j = 0; j <= 10; ++j) product *= 1.0 + std::pow(c, static_cast<double>(1 << j));
    double sum = 0.0, term = 1.0;
    for (int j = 0; j <= 13; ++j) {
        sum += term;
        term *= -v / static_cast<double>(j + 2);
    }
    return k * y * product * sum;
}

}  // namespace tarvelo::propagation
