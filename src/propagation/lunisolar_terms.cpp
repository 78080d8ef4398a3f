/*
 * Computes the luni-solar terms of one perturbing body at a time. body_terms runs first: it turns
 * the body's orientation and the satellite's inclination, perigee and eccentricity into the
 * BodyTerms products. periodics and secular_rates both read those products. periodic_sums then
 * evaluates the periodic coefficients at the body's mean anomaly. The functions keep no state
 * between calls.
 */
#include "propagation/lunisolar_terms.hpp"

#include <cmath>

namespace tarvelo::propagation::lunisolar {

// em must stay below 1: at em = 1 rtemsq is zero and s2 divides by it.
BodyTerms body_terms(const BodyOrientation& body, const OrbitOrientation& orbit, double s3) noexcept {
    const auto [zcosg, zsing, zcosi, zsini, zcosh, zsinh] = body;
    const auto [cosim, sinim, cosomm, sinomm, em] = orbit;
    const double emsq = em * em;
    const double betasq = 1.0 - emsq;
    const double rtemsq = std::sqrt(betasq);

    // Direction cosines of the body's frame against the satellite's node, then tilted by the
    // satellite's inclination (a2, a4, a5, a6).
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

    // The same cosines turned through the satellite's argument of perigee.
    const double x1 = a1 * cosomm + a2 * sinomm;
    const double x2 = a3 * cosomm + a4 * sinomm;
    const double x3 = -a1 * sinomm + a2 * cosomm;
    const double x4 = -a3 * sinomm + a4 * cosomm;
    const double x5 = a5 * sinomm;
    const double x6 = a6 * sinomm;
    const double x7 = a5 * cosomm;
    const double x8 = a6 * cosomm;

    BodyTerms b{};
    b.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    b.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    b.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    b.z1 = 3.0 * (a1 * a1 + a2 * a2) + b.z31 * emsq;
    b.z2 = 6.0 * (a1 * a3 + a2 * a4) + b.z32 * emsq;
    b.z3 = 3.0 * (a3 * a3 + a4 * a4) + b.z33 * emsq;
    b.z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    b.z12 = -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    b.z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    b.z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    b.z22 = 6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    b.z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    // The z31..z33 terms must be set before these lines: each replaces z1..z3 with twice its
    // earlier value plus betasq times z31..z33.
    b.z1 = b.z1 + b.z1 + betasq * b.z31;
    b.z2 = b.z2 + b.z2 + betasq * b.z32;
    b.z3 = b.z3 + b.z3 + betasq * b.z33;
    b.s3 = s3;
    b.s2 = -0.5 * s3 / rtemsq;
    b.s4 = s3 * rtemsq;
    b.s1 = -15.0 * em * b.s4;
    b.s5 = x1 * x3 + x2 * x4;
    b.s6 = x2 * x3 + x1 * x4;
    b.s7 = x2 * x4 - x1 * x3;
    return b;
}

Periodics periodics(const BodyTerms& b, double emsq, double ze) noexcept {
    return Periodics{
        .e2 = 2.0 * b.s1 * b.s6,
        .e3 = 2.0 * b.s1 * b.s7,
        .i2 = 2.0 * b.s2 * b.z12,
        .i3 = 2.0 * b.s2 * (b.z13 - b.z11),
        .l2 = -2.0 * b.s3 * b.z2,
        .l3 = -2.0 * b.s3 * (b.z3 - b.z1),
        .l4 = -2.0 * b.s3 * (-21.0 - 9.0 * emsq) * ze,
        .gh2 = 2.0 * b.s4 * b.z32,
        .gh3 = 2.0 * b.s4 * (b.z33 - b.z31),
        .gh4 = -18.0 * b.s4 * ze,
        .h2 = -2.0 * b.s2 * b.z22,
        .h3 = -2.0 * b.s2 * (b.z23 - b.z21),
    };
}

PeriodicSums periodic_sums(const Periodics& p, double zm, double ze) noexcept {
    // zf approximates the body's true anomaly to first order in ze; for example zm = 0 gives zf =
    // 0, f2 = -0.25 and f3 = 0, so .e = -0.25 e2 and .l = -0.25 l2.
    const double zf = zm + 2.0 * ze * std::sin(zm);
    const double sinzf = std::sin(zf);
    const double f2 = 0.5 * sinzf * sinzf - 0.25;
    const double f3 = -0.5 * sinzf * std::cos(zf);
    return PeriodicSums{
        .e = p.e2 * f2 + p.e3 * f3,
        .i = p.i2 * f2 + p.i3 * f3,
        .l = p.l2 * f2 + p.l3 * f3 + p.l4 * sinzf,
        .gh = p.gh2 * f2 + p.gh3 * f3 + p.gh4 * sinzf,
        .h = p.h2 * f2 + p.h3 * f3,
    };
}

// Every rate is linear in zn, so a zero mean motion gives all-zero rates.
SecularRates secular_rates(const BodyTerms& b, double emsq, double zn) noexcept {
    return SecularRates{
        .dedt = b.s1 * zn * b.s5,
        .didt = b.s2 * zn * (b.z11 + b.z13),
        .dmdt = -zn * b.s3 * (b.z1 + b.z3 - 14.0 - 6.0 * emsq),
        .gh = b.s4 * zn * (b.z31 + b.z33 - 6.0),
        .h = -zn * b.s2 * (b.z21 + b.z23),
    };
}

}  // namespace tarvelo::propagation::lunisolar
