#include "propagation/ppt3/ppt3.hpp"

#include "propagation/epoch_sweep.hpp"
#include "propagation/ppt3/brouwer_lyddane.hpp"

#include <cmath>
#include <limits>

namespace tarvelo::propagation {
namespace {

using ppt3_detail::brouwer_lyddane;
using ppt3_detail::Elements;
using ppt3_detail::Osculating;
using ppt3_detail::solve_kepler;

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;
constexpr double tu = 13.446893238333153;             // minutes per time unit
constexpr double rev_per_day = 229.1831180523293;     // rev/day per rad/min
constexpr double rev_per_day2 = 330023.68999535416;   // rev/day^2 per rad/min^2
constexpr double j2_half = 0.00054130789501014;
constexpr double j4_term = 6.2098875e-7;              // -3 J4 / 8
constexpr double tu_1900_to_j2000 = 3911386.746944953;
constexpr double earth_rate = 0.058833782030058124;  // rad/TU
constexpr double sidereal_offset = 23.59579281353903;
constexpr double zns = 0.00016063372073655;
constexpr double znl = 0.0021293402795682;
constexpr double zes = 0.01675104;
constexpr double zel = 0.054900489;
constexpr double sin_3_deg = 0.052335956242943835;
constexpr double resonance_step = 53.543966419506546;
constexpr double radius_km = 6378.135;
constexpr double mu_km = 398600.8;

double reduce(double x) { return x - two_pi * std::floor(x / two_pi); }

double cubic(double c0, double c1, double c2, double c3, double t) { return c0 + t * (c1 + t * (c2 + t * c3)); }

// Greenwich sidereal angle at t TU since J2000.
double sidereal(double t) { return reduce((t - sidereal_offset) * earth_rate); }

// The SDP4 coefficient block of one body for orbit (e, i, node, argp) and mean motion n (rad/TU).
PPT3::Body body_block(double zcosg, double zsing, double zcosi, double zsini, double zcosh, double zsinh, double cc,
                      double n, double e, double incl, double argp, double ze) {
    const double sinim = std::sin(incl), cosim = std::cos(incl);
    const double sinomm = std::sin(argp), cosomm = std::cos(argp);
    const double emsq = e * e, betasq = 1.0 - emsq, rtemsq = std::sqrt(betasq);
    const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
    const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
    const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
    const double a8 = zsing * zsini;
    const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
    const double a10 = zcosg * zsini;
    const double a2 = cosim * a7 + sinim * a8;
    const double a4 = cosim * a9 + sinim * a10;
    const double a5 = -sinim * a7 + cosim * a8;
    const double a6 = -sinim * a9 + cosim * a10;
    const double x1 = a1 * cosomm + a2 * sinomm, x2 = a3 * cosomm + a4 * sinomm;
    const double x3 = -a1 * sinomm + a2 * cosomm, x4 = -a3 * sinomm + a4 * cosomm;
    const double x5 = a5 * sinomm, x6 = a6 * sinomm, x7 = a5 * cosomm, x8 = a6 * cosomm;
    const double z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    const double z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    const double z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    double z1 = 3.0 * (a1 * a1 + a2 * a2) + z31 * emsq;
    double z2 = 6.0 * (a1 * a3 + a2 * a4) + z32 * emsq;
    double z3 = 3.0 * (a3 * a3 + a4 * a4) + z33 * emsq;
    const double z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    const double z12 = -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    const double z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    const double z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    const double z22 = 6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    const double z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    z1 = z1 + z1 + betasq * z31;
    z2 = z2 + z2 + betasq * z32;
    z3 = z3 + z3 + betasq * z33;
    const double s3 = cc / n;
    const double s2 = -0.5 * s3 / rtemsq;
    const double s4 = s3 * rtemsq;
    const double s1 = -15.0 * e * s4;
    const double s5 = x1 * x3 + x2 * x4;
    const double s6 = x2 * x3 + x1 * x4;
    const double s7 = x2 * x4 - x1 * x3;
    const double zn = ze == zes ? zns : znl;

    PPT3::Body b{};
    b.e2 = 2.0 * s1 * s6;
    b.e3 = 2.0 * s1 * s7;
    b.i2 = 2.0 * s2 * z12;
    b.i3 = 2.0 * s2 * (z13 - z11);
    b.l2 = -2.0 * s3 * z2;
    b.l3 = -2.0 * s3 * (z3 - z1);
    b.l4 = -2.0 * s3 * (-21.0 - 9.0 * emsq) * ze;
    b.gh2 = 2.0 * s4 * z32;
    b.gh3 = 2.0 * s4 * (z33 - z31);
    b.gh4 = -18.0 * s4 * ze;
    b.h2 = -2.0 * s2 * z22;
    b.h3 = -2.0 * s2 * (z23 - z21);
    // Secular rates; the node terms vanish below 3 degrees of inclination.
    b.dedt = s1 * zn * s5;
    b.didt = s2 * zn * (z11 + z13);
    b.dmdt = -zn * s3 * (z1 + z3 - 14.0 - 6.0 * emsq);
    const double sgh = s4 * zn * (z31 + z33 - 6.0);
    double sh = -zn * s2 * (z21 + z23);
    if (sinim < sin_3_deg) sh = 0.0;
    const double node_rate = sinim < sin_3_deg ? 0.0 : sh / sinim;
    b.dnodt = node_rate;
    b.domdt = sgh - cosim * node_rate;
    return b;
}

}  // namespace

std::expected<PPT3, PropagationError> PPT3::create(elements::TLE tle) {
    auto fail = [](const char* text) {
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::InvalidPPT3State, text));
    };
    const auto utc = tle.epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return fail("failed to convert the epoch to UTC");

    PPT3 p;
    p.tle_ = std::move(tle);
    const elements::TLE& el = p.tle_;
    p.epoch_ = *utc;
    p.e0_ = el.eccentricity;
    p.i0_ = el.inclination;
    p.node0_ = el.raan;
    p.argp0_ = el.argument_of_perigee;
    p.m0_ = el.mean_anomaly;
    p.n_ep_ = mean_motion_rev_per_day(el.semi_major_axis, el.mu) / rev_per_day;

    // Recovered semi-major axis test.
    const double e = p.e0_;
    const double theta = std::cos(p.i0_);
    const double theta2 = theta * theta;
    const double a1 = std::pow(0.07436691613317341 / p.n_ep_, 2.0 / 3.0);
    const double d1 = 0.0016239240000000001 * (3.0 * theta2 - 1.0) / (a1 * a1 * std::pow(1.0 - e * e, 1.5));
    if (a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 134.0 / 81.0 * d1))) <= 0.0) {
        return fail("recovered a non-positive semi-major axis");
    }

    p.t_ep_ = (utc->as_float() - 51544.5) * 1440.0 / tu;
    p.ndot_ = el.force_terms.mean_motion_dot / rev_per_day2;
    p.n_tu_ = p.n_ep_ * tu;

    // Luni-solar coefficients at epoch.
    const double tau = p.t_ep_ + tu_1900_to_j2000;
    const double moon_node = reduce(cubic(4.5236015148519, -8.6304618975717e-06, 2.3696437417953e-18,
                                          7.1059637664508e-28, tau));
    const double cos_im = 0.9136949707184078 - 0.03569269965930753 * std::cos(moon_node);
    const double sin_im = std::sqrt(1.0 - cos_im * cos_im);
    const double sin_node_e = 0.08968344835059389 * std::sin(moon_node) / sin_im;
    const double cos_node_e = std::sqrt(1.0 - sin_node_e * sin_node_e);
    const double gamma = cubic(5.8351515389308, 1.8156703607937e-05, -1.1778209966444e-17, -3.6951011585544e-27, tau);
    const double zeta = reduce(std::atan2(0.3979853620232832 * std::sin(moon_node) / sin_im,
                                          cos_node_e * std::cos(moon_node) +
                                              0.917391765613359 * sin_node_e * std::sin(moon_node))) +
                        gamma - moon_node;
    const double sn = std::sin(p.node0_), cn = std::cos(p.node0_);
    p.sun_ = body_block(0.1947144663775236, -0.98085996787682, 0.917391765613359, 0.3979853620232832, cn, sn,
                        4.01584301841375e-05, p.n_tu_, e, p.i0_, p.argp0_, zes);
    p.moon_ = body_block(std::cos(zeta), std::sin(zeta), cos_im, sin_im, cos_node_e * cn + sin_node_e * sn,
                         sn * cos_node_e - cn * sin_node_e, 6.4502007741675755e-06, p.n_tu_, e, p.i0_, p.argp0_, zel);
    const double ls_m = p.sun_.dmdt + p.moon_.dmdt;
    const double ls_argp = p.sun_.domdt + p.moon_.domdt;
    const double ls_node = p.sun_.dnodt + p.moon_.dnodt;

    // Brouwer mean semi-major axis for the zonal mean motion.
    const double n_zonal = p.n_tu_ - ls_m;
    const double eta = std::sqrt(1.0 - e * e);
    const double eta2 = eta * eta;
    const double theta4 = theta2 * theta2;
    double a = std::pow(n_zonal, -2.0 / 3.0);
    auto gammas = [&](double axis) {
        return std::pair{j2_half / (axis * axis * eta2 * eta2), j4_term / (axis * axis * axis * axis * eta2 * eta2 * eta2 * eta2)};
    };
    for (int k = 0; k < 4; ++k) {
        const auto [g2, g4] = gammas(a);
        const double ratio = (1.0 + 1.5 * g2 * eta * (3.0 * theta2 - 1.0) +
                              3.0 / 32.0 * g2 * g2 * eta *
                                  ((25.0 * eta2 + 16.0 * eta - 15.0) + (30.0 - 96.0 * eta - 90.0 * eta2) * theta2 +
                                   (25.0 * eta2 + 144.0 * eta + 105.0) * theta4) +
                              15.0 / 16.0 * g4 * eta * e * e * (3.0 - 30.0 * theta2 + 35.0 * theta4)) /
                             n_zonal;
        a = std::pow(ratio, 2.0 / 3.0);
    }
    p.a_brouwer_ = a;

    // Secular rates of perigee and node.
    const auto [g2, g4] = gammas(a);
    const double n2 = std::pow(a, -1.5);
    const double gdot = n2 * (1.5 * g2 * (5.0 * theta2 - 1.0) +
                              3.0 / 32.0 * g2 * g2 *
                                  ((25.0 * eta2 + 24.0 * eta - 35.0) + (90.0 - 192.0 * eta - 126.0 * eta2) * theta2 +
                                   (45.0 * eta2 + 360.0 * eta + 385.0) * theta4) +
                              5.0 / 16.0 * g4 *
                                  ((21.0 - 9.0 * eta2) + (126.0 * eta2 - 270.0) * theta2 + (385.0 - 189.0 * eta2) * theta4));
    const double hdot = n2 * (-3.0 * g2 * theta +
                              3.0 / 8.0 * g2 * g2 * ((9.0 * eta2 + 12.0 * eta - 5.0) * theta + (-5.0 * eta2 - 36.0 * eta - 35.0) * theta2 * theta) +
                              5.0 / 4.0 * g4 * (5.0 - 3.0 * eta2) * theta * (3.0 - 7.0 * theta2));
    p.argp_rate_ = gdot + ls_argp;
    const double node_rate = hdot + ls_node;
    p.argp_ratio_ = p.argp_rate_ / p.n_tu_;
    p.node_ratio_ = node_rate / p.n_tu_;

    // Drag through the mean-motion derivative.
    const double drag = 4.0 / 3.0 * p.ndot_ * tu * tu / p.n_tu_;
    p.adot_ = -a * drag;
    p.edot_ = (p.moon_.dedt + p.sun_.dedt - (1.0 - e * e) * e * drag) / tu;
    p.idot_ = p.moon_.didt + p.sun_.didt;

    // Resonance.
    const double n = p.n_tu_;
    if (n > 0.04693851223461522 && n < 0.07040776835192282) p.resonance_ = 1;
    if (n >= 0.11117016055566761 && n <= 0.12424900297398146 && e > 0.5) p.resonance_ = 2;
    const double theta_g = sidereal(p.t_ep_);
    const double sin_i = std::sin(p.i0_);
    const double aonv = 1.0 / a;
    if (p.resonance_ == 1) {
        const double e2 = e * e;
        const double g200 = 1.0 + e2 * (0.8125 * e2 - 2.5);
        const double g310 = 1.0 + 2.0 * e2;
        const double g300 = 1.0 + e2 * (6.60937 * e2 - 6.0);
        const double f220 = 0.75 * (1.0 + theta) * (1.0 + theta);
        const double f311 = 0.9375 * sin_i * sin_i * (1.0 + 3.0 * theta) - 0.75 * (1.0 + theta);
        const double f330 = 1.875 * (1.0 + theta) * (1.0 + theta) * (1.0 + theta);
        const double base = 3.0 * n * n * aonv * aonv;
        p.del1_ = base * aonv * f311 * g310 * 2.236814918073649e-06;
        p.del2_ = 2.0 * base * f220 * g200 * 1.818300746347143e-06;
        p.del3_ = 3.0 * base * aonv * f330 * g300 * 2.1938098659638017e-07;
        p.xlamo_ = reduce(p.m0_ + p.node0_ + p.argp0_ - theta_g);
        p.xfact_ = p.argp_rate_ + node_rate - earth_rate;
    } else if (p.resonance_ == 2) {
        const double em = e, emsq = e * e, eoc = em * emsq, cosisq = theta2;
        const double g201 = -0.306 - (em - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g521, g532, g533;
        if (em <= 0.65) {
            g211 = 3.616 - 13.2470 * em + 16.2900 * emsq;
            g310 = -19.302 + 117.3900 * em - 228.4190 * emsq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * em - 471.0940 * emsq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * em - 1629.014 * emsq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * em - 24462.770 * emsq + 12422.520 * eoc;
            g520 = em > 0.715 ? -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc
                              : 1464.74 - 4664.75 * em + 3763.64 * emsq;
        }
        if (em < 0.7) {
            g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
        }
        const double sini2 = sin_i * sin_i;
        const double f220 = 0.75 * (1.0 + 2.0 * theta + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sin_i * (1.0 - 2.0 * theta - 3.0 * cosisq);
        const double f322 = -1.875 * sin_i * (1.0 + 2.0 * theta - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sin_i *
                            (sini2 * (1.0 - 2.0 * theta - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * theta + 6.0 * cosisq));
        const double f523 = sin_i * (4.92187512 * sini2 * (-2.0 - 4.0 * theta + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * theta - 3.0 * cosisq));
        const double f542 = 29.53125 * sin_i * (2.0 - 8.0 * theta + cosisq * (-12.0 + 8.0 * theta + 10.0 * cosisq));
        const double f543 = 29.53125 * sin_i * (-2.0 - 8.0 * theta + cosisq * (12.0 + 8.0 * theta - 10.0 * cosisq));
        double temp1 = 3.0 * n * n * aonv * aonv;
        double temp = temp1 * 1.818300746347143e-06;
        p.d2201_ = temp * f220 * g201;
        p.d2211_ = temp * f221 * g211;
        temp1 *= aonv;
        temp = temp1 * 3.8204850882029386e-07;
        p.d3210_ = temp * f321 * g310;
        p.d3222_ = temp * f322 * g322;
        temp1 *= aonv;
        temp = 2.0 * temp1 * 7.836782531525846e-09;
        p.d4410_ = temp * f441 * g410;
        p.d4422_ = temp * f442 * g422;
        temp1 *= aonv;
        temp = temp1 * 1.1737535818090083e-07;
        p.d5220_ = temp * f522 * g520;
        p.d5232_ = temp * f523 * g532;
        temp = 2.0 * temp1 * 2.2281458787198477e-09;
        p.d5421_ = temp * f542 * g521;
        p.d5433_ = temp * f543 * g533;
        p.xlamo_ = reduce(p.m0_ + 2.0 * p.node0_ - 2.0 * theta_g);
        p.xfact_ = 2.0 * (node_rate - earth_rate);
    }
    return p;
}

std::expected<gp::TemeState, PropagationError> PPT3::propagate(double t, PPT3ResonanceCache& cache) const {
    auto fail = [](const char* text) {
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::InvalidPPT3State, text));
    };
    const double t_tu = t / tu;
    const double dm = n_ep_ * t + ndot_ * t * t;
    double m = m0_ + dm;
    const double argp = argp0_ + argp_ratio_ * dm;
    const double node = node0_ + node_ratio_ * dm;
    double a = a_brouwer_ + adot_ * t_tu;
    double incl = i0_ + idot_ * t_tu;

    if (resonance_ != 0 && t != 0.0) {
        using Direction = PPT3ResonanceCache::Direction;
        const Direction direction = t_tu > 0.0 ? Direction::Forward : Direction::Backward;
        const bool fits = cache.direction == direction && cache.epoch_reference == t_ep_ &&
                          (direction == Direction::Forward ? cache.atime >= 0.0 && cache.atime <= t_tu
                                                           : cache.atime <= 0.0 && cache.atime >= t_tu);
        if (!fits) {
            cache = {t_ep_, 0.0, xlamo_, n_tu_, direction};
        }
        const double step = direction == Direction::Forward ? resonance_step : -resonance_step;
        auto rates = [&](double xli, double xni, double atime, double& xldot, double& xndt, double& xnddt) {
            xldot = xni + xfact_;
            if (resonance_ == 1) {
                xndt = del1_ * std::sin(xli - 0.12930469307141476) + del2_ * std::sin(2.0 * xli - 5.761573378155656) +
                       del3_ * std::sin(3.0 * xli - 1.1060571641274692);
                xnddt = (del1_ * std::cos(xli - 0.12930469307141476) +
                         2.0 * del2_ * std::cos(2.0 * xli - 5.761573378155656) +
                         3.0 * del3_ * std::cos(3.0 * xli - 1.1060571641274692)) *
                        xldot;
            } else {
                const double xomi = argp0_ + argp_rate_ * atime;
                const double x2omi = xomi + xomi, x2li = xli + xli;
                constexpr double g22 = 5.761573378155656, g32 = 0.9553930944654105, g44 = 2.1160060988356033,
                                 g52 = 1.1173044403826413, g54 = 4.5029518873797265;
                xndt = d2201_ * std::sin(x2omi + xli - g22) + d2211_ * std::sin(xli - g22) +
                       d3210_ * std::sin(xomi + xli - g32) + d3222_ * std::sin(-xomi + xli - g32) +
                       d4410_ * std::sin(x2omi + x2li - g44) + d4422_ * std::sin(x2li - g44) +
                       d5220_ * std::sin(xomi + xli - g52) + d5232_ * std::sin(-xomi + xli - g52) +
                       d5421_ * std::sin(xomi + x2li - g54) + d5433_ * std::sin(-xomi + x2li - g54);
                xnddt = (d2201_ * std::cos(x2omi + xli - g22) + d2211_ * std::cos(xli - g22) +
                         d3210_ * std::cos(xomi + xli - g32) + d3222_ * std::cos(-xomi + xli - g32) +
                         d5220_ * std::cos(xomi + xli - g52) + d5232_ * std::cos(-xomi + xli - g52) +
                         2.0 * (d4410_ * std::cos(x2omi + x2li - g44) + d4422_ * std::cos(x2li - g44) +
                                d5421_ * std::cos(xomi + x2li - g54) + d5433_ * std::cos(-xomi + x2li - g54))) *
                        xldot;
            }
        };
        double xldot = 0, xndt = 0, xnddt = 0;
        while (std::fabs(t_tu - cache.atime) >= resonance_step) {
            rates(cache.xli, cache.xni, cache.atime, xldot, xndt, xnddt);
            cache.xli += xldot * step + xndt * 1433.4781699666223;
            cache.xni += xndt * step + xnddt * 1433.4781699666223;
            cache.atime += step;
        }
        const double ft = t_tu - cache.atime;
        rates(cache.xli, cache.xni, cache.atime, xldot, xndt, xnddt);
        const double xli = cache.xli + xldot * ft + xndt * ft * ft / 2.0;
        const double xni = cache.xni + xndt * ft + xnddt * ft * ft / 2.0;
        a *= 1.0 - 2.0 / 3.0 * (xni - n_tu_) / n_tu_;
        const double theta_t = sidereal(t_ep_ + t_tu);
        m = resonance_ == 1 ? xli - node - argp + theta_t : xli - 2.0 * node + 2.0 * theta_t;
    }

    double e = e0_ + edot_ * t;
    if (!(e >= 0.0 && e < 1.0)) return fail("eccentricity outside [0,1)");

    // Mean anomaly to true anomaly of the mean orbit.
    const double ecc_anomaly = solve_kepler(m, e);
    const double f_mean = std::atan2(std::sqrt(1.0 - e * e) * std::sin(ecc_anomaly), std::cos(ecc_anomaly) - e);

    // Luni-solar periodics.
    const double tau = t_ep_ + t_tu + tu_1900_to_j2000;
    auto periodic = [&](const Body& b, double zm, double twice_e, double& pe, double& pinc, double& pl, double& pgh,
                        double& ph) {
        const double zf = zm + twice_e * std::sin(zm);
        const double sinzf = std::sin(zf);
        const double f2 = 0.5 * sinzf * sinzf - 0.25;
        const double f3 = -0.5 * sinzf * std::cos(zf);
        pe += b.e2 * f2 + b.e3 * f3;
        pinc += b.i2 * f2 + b.i3 * f3;
        pl += b.l2 * f2 + b.l3 * f3 + b.l4 * sinzf;
        pgh += b.gh2 * f2 + b.gh3 * f3 + b.gh4 * sinzf;
        ph += b.h2 * f2 + b.h3 * f3;
    };
    double pe = 0, pinc = 0, pl = 0, pgh = 0, ph = 0;
    periodic(sun_, cubic(6.2565835746793, 0.00016063372073655, -1.7045606877397e-19, -9.9483492730311e-28, tau),
             0.03350208, pe, pinc, pl, pgh, ph);
    periodic(moon_, cubic(5.1680003398476, 0.0021293402795682, 1.0484570158785e-17, 4.2493663323376e-27, tau),
             0.109800978, pe, pinc, pl, pgh, ph);
    Elements mean{a, e + pe, incl + pinc, node, argp, m};
    const double sinip = std::sin(mean.i), cosip = std::cos(mean.i);
    if (mean.i >= 0.2) {
        ph /= sinip;
        mean.argp += pgh - cosip * ph;
        mean.node += ph;
        mean.m += pl;
    } else {
        const double sinop = std::sin(node), cosop = std::cos(node);
        const double alfdp = sinip * sinop + ph * cosop + pinc * cosip * sinop;
        const double betdp = sinip * cosop - ph * sinop + pinc * cosip * cosop;
        const double node_r = reduce(node);
        const double xls = mean.m + argp + cosip * node_r + pl + pgh - pinc * node_r * sinip;
        double node_new = std::atan2(alfdp, betdp);
        if (node_new < 0.0) node_new += two_pi;
        if (std::fabs(node_r - node_new) > pi) node_new += node_new < node_r ? two_pi : -two_pi;
        mean.m += pl;
        mean.node = node_new;
        mean.argp = xls - mean.m - cosip * node_new;
    }
    if (mean.i < 0.0) {
        mean.i = -mean.i;
        mean.node += pi;
        mean.argp -= pi;
    }

    const Osculating osc = brouwer_lyddane(mean, f_mean);
    if (!(osc.p > 0.0) || !(osc.e < 1.0) || !(osc.e >= 0.0)) return fail("non-physical osculating elements");

    const double ecc2 = solve_kepler(osc.m, osc.e);
    const double den = 1.0 - osc.e * std::cos(ecc2);
    const double nu = reduce(std::atan2(std::sqrt(1.0 - osc.e * osc.e) * std::sin(ecc2) / den,
                                        (std::cos(ecc2) - osc.e) / den));
    const double cos_i = 1.0 - 2.0 * (osc.s1 * osc.s1 + osc.s2 * osc.s2);
    const double sin_i = std::sqrt(std::max(0.0, 1.0 - cos_i * cos_i));
    const double p_km = osc.p * radius_km;
    const double r = p_km / (1.0 + osc.e * std::cos(nu));
    const double k = std::sqrt(mu_km / p_km);
    const double xp = r * std::cos(nu), yp = r * std::sin(nu);
    const double vxp = -k * std::sin(nu), vyp = k * (osc.e + std::cos(nu));
    const double cw = std::cos(osc.argp), sw = std::sin(osc.argp);
    const double co = std::cos(osc.node), so = std::sin(osc.node);
    // Perifocal to TEME.
    const double r11 = co * cw - so * sw * cos_i, r12 = -co * sw - so * cw * cos_i;
    const double r21 = so * cw + co * sw * cos_i, r22 = -so * sw + co * cw * cos_i;
    const double r31 = sw * sin_i, r32 = cw * sin_i;
    gp::TemeState out{{r11 * xp + r12 * yp, r21 * xp + r22 * yp, r31 * xp + r32 * yp},
                  {r11 * vxp + r12 * vyp, r21 * vxp + r22 * vyp, r31 * vxp + r32 * vyp}};
    if (!std::isfinite(out.position[0]) || !std::isfinite(out.velocity[0])) return fail("produced a non-finite state");
    return out;
}

std::expected<elements::CartesianState, PropagationError> PPT3::get_state_at_epoch(const time::ModifiedJulianDate& epoch) const {
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) {
        return std::unexpected(
            PropagationError::with_text(PropagationErrorKind::InvalidPPT3State, "failed to convert the target epoch to UTC"));
    }
    PPT3ResonanceCache cache;
    auto state = propagate(utc->sub(epoch_)->in_minutes(), cache);
    if (!state) return std::unexpected(std::move(state.error()));
    return teme_state(epoch, *state);
}

std::expected<std::vector<elements::CartesianState>, PropagationError> PPT3::get_states_at_epochs(
    std::span<const time::ModifiedJulianDate> epochs) const {
    return detail::sweep_epochs(epochs, [this] {
        return [this](const time::ModifiedJulianDate& epoch) { return get_state_at_epoch(epoch); };
    });
}

}  // namespace tarvelo::propagation
