#include "propagation/ppt3/brouwer_lyddane.hpp"

#include <cmath>

#include "common/constants.hpp"
#include "math/angles.hpp"
#include "propagation/ppt3/ppt3.hpp"

namespace tarvelo::propagation::ppt3_detail {
namespace {

constexpr double j2_half = 0.00054130789501014;
constexpr double j4_term = 6.2098875e-7;  // -3 J4 / 8
constexpr double j3_over_j2 = -2.5388100430714e-06 / constants::WGS72_J2;

using math::reduce_angle;

}  // namespace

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

Osculating brouwer_lyddane(const Elements& mean, double true_anomaly) {
    const double a = mean.a, e = mean.e, i = mean.i, argp = mean.argp, node = mean.node, m = mean.m;
    const double eta2 = 1.0 - e * e;
    const double eta = std::sqrt(eta2);
    const double gamma2 = j2_half / (a * a);
    const double g2 = gamma2 / (eta2 * eta2);
    const double theta = std::cos(i);
    const double theta2 = theta * theta;
    const double theta4 = theta2 * theta2;
    const double u = ppt3_damped_factor(1.0 - 5.0 * theta2);
    const double f = true_anomaly;
    const double cf = std::cos(f), sf = std::sin(f);
    const double a_r = (1.0 + e * cf) / eta2;
    const double c2w = std::cos(2.0 * argp), s2w = std::sin(2.0 * argp);
    const double c2wf = std::cos(2.0 * argp + f), c2w2f = std::cos(2.0 * argp + 2.0 * f), c2w3f = std::cos(2.0 * argp + 3.0 * f);
    const double s2wf = std::sin(2.0 * argp + f), s2w2f = std::sin(2.0 * argp + 2.0 * f), s2w3f = std::sin(2.0 * argp + 3.0 * f);
    // Equation of the centre (f - M wrapped into [-pi, pi)) plus e sin f.
    const double ef = reduce_angle(f - m + constants::PI) - constants::PI + e * sf;
    const double sin_i = std::sin(i);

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
    const double di = -e * de1 / (eta2 * std::tan(i)) +
                      g2 / 2.0 * theta * std::sqrt(1.0 - theta2) * (3.0 * c2w2f + 3.0 * e * c2wf + e * c2w3f);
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

    // J3 long-period terms in the Lyddane form: e sin(argp) and the mean longitude.
    const double p_mean = a * eta2;
    const double dey = -0.5 * j3_over_j2 * sin_i / p_mean;
    const double xlcof_den = std::fabs(1.0 + theta) > 1.5e-12 ? 1.0 + theta : 1.5e-12;
    const double dl3 = -0.25 * j3_over_j2 * sin_i * (3.0 + 5.0 * theta) / xlcof_den / p_mean * e * std::cos(argp);

    // Recombine in non-singular form.
    const double cm = std::cos(m), sm = std::sin(m);
    const double d1 = (e + de) * sm + edm * cm;
    const double d2 = (e + de) * cm - edm * sm;
    double m_osc = std::atan2(d1, d2);
    double e_osc = std::sqrt(d1 * d1 + d2 * d2);
    const double half = std::sin(i / 2.0);
    const double chalf = std::cos(i / 2.0);
    const double cn = std::cos(node), sn = std::sin(node);
    const double d3 = (half + chalf * di / 2.0) * sn + half * dnode * cn;
    const double d4 = (half + chalf * di / 2.0) * cn - half * dnode * sn;
    const double node_osc = std::atan2(d3, d4);
    double argp_osc = lmn + dl3 - m_osc - node_osc;
    // J3: shift e sin(argp) keeping e cos(argp).
    const double ex = e_osc * std::cos(argp_osc);
    const double ey = e_osc * std::sin(argp_osc) + dey;
    const double argp_j3 = std::atan2(ey, ex);
    m_osc = m_osc + (argp_osc - argp_j3);
    argp_osc = argp_j3;
    e_osc = std::sqrt(ex * ex + ey * ey);
    const double a_osc = a + da;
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
