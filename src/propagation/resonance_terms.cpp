/*
 * Computes the coefficients of the one-day and half-day geopotential resonances from mean motion,
 * inverse semi-major axis, eccentricity and the inclination's cosine and sine, and evaluates the
 * half-day rates at a given resonance angle. The output of half_day_terms, together with a set of
 * HalfDayPhases, is what half_day_rates consumes at each integration step. one_day_terms stands
 * alone and shares nothing with the half-day path. checkpoint_step is the hook a long resonance
 * integration calls once per step so that a cancelled call can stop.
 */
#include "propagation/resonance_terms.hpp"

#include <cmath>

#include "parallel/long_call.hpp"

namespace tarvelo::propagation::resonance {

// Steps 4096, 8192 and so on reach the checkpoint. A step of 0 also passes the modulo test.
void checkpoint_step(std::uint64_t step) {
    if (step % 4096 == 0) parallel::checkpoint();
}

// Multiplies eccentricity polynomials (g) and inclination functions (f) by the shared base 3 n^2
// aonv^2. del1 and del3 carry one extra aonv factor, and del2 and del3 scale the base by 2 and 3.
OneDayTerms one_day_terms(double n, double aonv, double em, double cosim, double sinim,
                          const OneDayConstants& q) noexcept {
    const double emsq = em * em;
    // At em = 0, g200, g310 and g300 are all 1, so the terms reduce to the inclination factors
    // times the constants.
    const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
    const double g310 = 1.0 + 2.0 * emsq;
    const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
    const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
    const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
    // f330 is 1.875 (1 + cos i)^3. At cosim = 1 it is 1.875 * 8 = 15, and at cosim = -1 it is 0.
    double f330 = 1.0 + cosim;
    f330 = 1.875 * f330 * f330 * f330;
    const double del1 = 3.0 * n * n * aonv * aonv;
    return OneDayTerms{
        .del1 = del1 * f311 * g310 * q.q31 * aonv,
        .del2 = 2.0 * del1 * f220 * g200 * q.q22,
        .del3 = 3.0 * del1 * f330 * g300 * q.q33 * aonv,
    };
}

// Picks piecewise eccentricity polynomials, forms the inclination functions, then builds each
// degree's scale by multiplying temp1 by aonv once per degree step.
HalfDayTerms half_day_terms(double n, double aonv, double em, double cosim, double sinim,
                            const HalfDayConstants& roots) noexcept {
    const double cosisq = cosim * cosim;
    const double emsq = em * em;
    const double eoc = em * emsq;
    // g201 is linear in em and has no branch. At em = 0.64 it is exactly -0.306.
    const double g201 = -0.306 - (em - 0.64) * 0.440;
    double g211, g310, g322, g410, g422, g520, g521, g532, g533;
    // The first split at 0.65 covers six coefficients, and inside the upper branch g520 splits
    // again at 0.715.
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
    // This split at 0.7 is independent of the first. For example, em = 0.68 takes the upper-branch
    // g211 to g410 and g422, the quadratic g520 (since 0.68 <= 0.715), but the lower-branch g533,
    // g521 and g532.
    if (em < 0.7) {
        g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
        g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
        g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
    } else {
        g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
        g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
        g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
    }
    const double sini2 = sinim * sinim;
    const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
    const double f221 = 1.5 * sini2;
    const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
    const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
    const double f441 = 35.0 * sini2 * f220;
    const double f442 = 39.3750 * sini2 * sini2;
    const double f522 = 9.84375 * sinim *
                        (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
    const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                 6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
    const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
    const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));

    HalfDayTerms d{};
    const double xno2 = n * n;
    const double ainv2 = aonv * aonv;
    // The d22 terms scale with aonv^2, d32 with aonv^3, d44 with aonv^4, and d52 and d54 with
    // aonv^5. The root44 and root54 pairs take an extra factor of 2.
    double temp1 = 3.0 * xno2 * ainv2;
    double temp = temp1 * roots.root22;
    d.d2201 = temp * f220 * g201;
    d.d2211 = temp * f221 * g211;
    temp1 = temp1 * aonv;
    temp = temp1 * roots.root32;
    d.d3210 = temp * f321 * g310;
    d.d3222 = temp * f322 * g322;
    temp1 = temp1 * aonv;
    temp = 2.0 * temp1 * roots.root44;
    d.d4410 = temp * f441 * g410;
    d.d4422 = temp * f442 * g422;
    temp1 = temp1 * aonv;
    temp = temp1 * roots.root52;
    d.d5220 = temp * f522 * g520;
    d.d5232 = temp * f523 * g532;
    temp = 2.0 * temp1 * roots.root54;
    d.d5421 = temp * f542 * g521;
    d.d5433 = temp * f543 * g533;
    return d;
}

// xndt sums the ten terms as sines of their angle combinations. xnddt sums the matching cosines,
// with every term whose angle contains 2*xli doubled, because that angle changes twice as fast
// with xli.
Rates half_day_rates(const HalfDayTerms& d, const HalfDayPhases& g, double xli, double xomi) noexcept {
    // The structured binding relies on HalfDayPhases declaring its fields in the order g22, g32,
    // g44, g52, g54.
    const auto [g22, g32, g44, g52, g54] = g;
    const double x2omi = xomi + xomi;
    const double x2li = xli + xli;
    return Rates{
        .xndt = d.d2201 * std::sin(x2omi + xli - g22) + d.d2211 * std::sin(xli - g22) +
                d.d3210 * std::sin(xomi + xli - g32) + d.d3222 * std::sin(-xomi + xli - g32) +
                d.d4410 * std::sin(x2omi + x2li - g44) + d.d4422 * std::sin(x2li - g44) +
                d.d5220 * std::sin(xomi + xli - g52) + d.d5232 * std::sin(-xomi + xli - g52) +
                d.d5421 * std::sin(xomi + x2li - g54) + d.d5433 * std::sin(-xomi + x2li - g54),
        .xnddt = d.d2201 * std::cos(x2omi + xli - g22) + d.d2211 * std::cos(xli - g22) +
                 d.d3210 * std::cos(xomi + xli - g32) + d.d3222 * std::cos(-xomi + xli - g32) +
                 d.d5220 * std::cos(xomi + xli - g52) + d.d5232 * std::cos(-xomi + xli - g52) +
                 2.0 * (d.d4410 * std::cos(x2omi + x2li - g44) + d.d4422 * std::cos(x2li - g44) +
                        d.d5421 * std::cos(xomi + x2li - g54) + d.d5433 * std::cos(-xomi + x2li - g54)),
    };
}

}  // namespace tarvelo::propagation::resonance
