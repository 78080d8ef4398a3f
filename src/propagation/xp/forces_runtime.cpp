/*
 * Provides two XP force routines. gdotz gives zonal rates from J2 to second order plus J3, J4 and
 * J5. tesral gives resonant tesseral rates for one of four resonance families. Both take Keplerian
 * elements (a, e, i, mean anomaly, node, argument of perigee). Both return six rates in the slot
 * order that add_rot in derivs expects, with the mean-motion rate first. tesral reads inclination
 * and eccentricity functions and their derivatives from a table built elsewhere, at slots given by
 * inclination_slot and eccentricity_slot.
 */
#include "propagation/xp/forces_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>


#include "propagation/xp/tesseral_table.hpp"

namespace tarvelo::propagation::xp {
namespace {

constexpr const char* forces_trace_target = "tarvelo::propagation::xp::forces_runtime";

// EGM-96 unnormalised zonal coefficients, J_l = -C_l0.
constexpr double J2 = 0.00108262668355315;
constexpr double J3 = -2.53265648533224e-6;
constexpr double J4 = -1.619621591367e-6;
constexpr double J5 = -2.27296082868698e-7;

// Holds one tesseral harmonic: degree l, order m, coefficients c and s, and its resonant index
// pairs (p[j], q[j]). Only the first `terms` entries of p and q are read.
struct Harmonic {
    int l, m;
    double c, s;
    int terms;
    int p[6], q[6];
};

// EGM-96 unnormalised C_lm, S_lm with each family's resonant (p, q) lists.
constexpr double C22 = 1.57446037456404e-6, S22 = -9.03803806638557e-7;
constexpr double C31 = 2.19263852916859e-6, S31 = 2.68424890296779e-7;
constexpr double C32 = 3.08989206880511e-7, S32 = -2.11437612437343e-7;
constexpr double C33 = 1.00548778064384e-7, S33 = 1.97222559005906e-7;
constexpr double C41 = -5.08799360403833e-7, S41 = -4.49144872839336e-7;
constexpr double C42 = 7.84175859843762e-8, S42 = 1.48177868295612e-7;
constexpr double C43 = 5.92099402629132e-8, S43 = -1.20077667633627e-8;
constexpr double C44 = -3.98407411766274e-9, S44 = 6.5257142537043e-9;
constexpr double C52 = 1.05587168390898e-7, S52 = -5.23291936216342e-8;
constexpr double C53 = -1.49300637492288e-8, S53 = -7.09734236889537e-9;
constexpr double C54 = -2.29930029012696e-9, S54 = 3.86712335850938e-10;
constexpr double C63 = 1.18542072651316e-9, S63 = 1.87163685038141e-10;

// Each resonance type has its own list, and one (l, m) may appear in several lists with different
// index sets. For example, C22 pairs with q = 0, 2, 4 in type 1 and with q = -1, 1, 3 in type 2.
constexpr Harmonic HARMONICS_TYPE1[] = {
    {2, 2, C22, S22, 3, {0, 1, 2}, {0, 2, 4}},
    {3, 1, C31, S31, 4, {0, 1, 2, 3}, {-2, 0, 2, 4}},
    {3, 2, C32, S32, 3, {0, 1, 2}, {-1, 1, 3}},
    {3, 3, C33, S33, 3, {0, 1, 2}, {0, 2, 4}},
    {4, 1, C41, S41, 4, {1, 2, 0, 3}, {-1, 1, -3, 3}},
    {4, 2, C42, S42, 4, {0, 1, 2, 3}, {-2, 0, 2, 4}},
    {4, 3, C43, S43, 3, {0, 1, 2}, {-1, 1, 3}},
    {4, 4, C44, S44, 3, {0, 1, 2}, {0, 2, 4}},
};
constexpr Harmonic HARMONICS_TYPE2[] = {
    {2, 2, C22, S22, 3, {0, 1, 2}, {-1, 1, 3}},
    {3, 2, C32, S32, 4, {0, 1, 2, 3}, {-2, 0, 2, 4}},
    {4, 2, C42, S42, 5, {0, 1, 2, 3, 4}, {-3, -1, 1, 3, 5}},
    {4, 4, C44, S44, 5, {0, 1, 2, 3, 4}, {-2, 0, 2, 4, 6}},
    {5, 2, C52, S52, 5, {0, 1, 2, 3, 4}, {-4, -2, 0, 2, 4}},
    {5, 4, C54, S54, 6, {0, 1, 2, 3, 4, 5}, {-3, -1, 1, 3, 5, 7}},
};
constexpr Harmonic HARMONICS_TYPE3[] = {
    {3, 3, C33, S33, 4, {0, 1, 2, 3}, {-2, 0, 2, 4}},
    {4, 3, C43, S43, 5, {0, 1, 2, 3, 4}, {-3, -1, 1, 3, 5}},
    {5, 3, C53, S53, 5, {0, 1, 2, 3, 4}, {-4, -2, 0, 2, 4}},
    {6, 3, C63, S63, 5, {1, 2, 3, 4, 5}, {-3, -1, 1, 3, 5}},
};
constexpr Harmonic HARMONICS_TYPE4[] = {
    {3, 3, C33, S33, 4, {0, 1, 2, 3}, {-1, 1, 3, 5}},
    {4, 3, C43, S43, 5, {0, 1, 2, 3, 4}, {-2, 0, 2, 4, 6}},
    {5, 3, C53, S53, 5, {0, 1, 2, 3, 4}, {-3, -1, 1, 3, 5}},
    {6, 3, C63, S63, 6, {0, 1, 2, 3, 4, 5}, {-4, -2, 0, 2, 4, 6}},
};

std::span<const Harmonic> harmonics(std::uint32_t type) {
    switch (type) {
        case 1: return HARMONICS_TYPE1;
        case 2: return HARMONICS_TYPE2;
        case 3: return HARMONICS_TYPE3;
        case 4: return HARMONICS_TYPE4;
        // A type outside 1..4 gives an empty family, so tesral returns all zeros.
        default: return {};
    }
}

}  // namespace

RateSextet gdotz(std::span<const double> kep, double n) noexcept {
    require(kep.size() >= 6, "gdotz requires kep.len() >= 6");
    // Only a, e, i and the argument of perigee enter the zonal rates; the node and mean anomaly do
    // not.
    const double a = kep[0], e = kep[1], inc = kep[2], w = kep[5];
    const double s = std::sin(inc), c = std::cos(inc);
    const double s2 = s * s, s4 = s2 * s2, c2 = c * c;
    const double sin2i = std::sin(2.0 * inc);
    const double e2 = e * e;
    // e = 1 makes eta zero, and the q/eta term below is then infinite.
    const double eta = std::sqrt(1.0 - e2);
    const double p = a * (1.0 - e2);
    const double p2 = p * p, p3 = p2 * p, p4 = p3 * p, p5 = p4 * p;
    // p is the semi-latus rectum a(1 - e²). Each k_l = n J_l / p^l scales the order-l zonal terms,
    // and q = n J2² / p^4 scales the second-order J2 terms.
    const double k2 = n * J2 / p2, q = n * (J2 * J2) / p4, k3 = n * J3 / p3, k4 = n * J4 / p4, k5 = n * J5 / p5;
    // r3 is three eighths of k3. a5 and b5 are the J5 inclination factors, polynomials in cos² i.
    const double r3 = 0.375 * k3;
    const double a5 = -0.41015625 * k5 * (1.0 - 10.0 * c2 + 9.0 * c2 * c2);
    const double b5 = 0.1171875 * k5 * (1.0 - 14.0 * c2 + 21.0 * c2 * c2);
    const double sw = std::sin(w), cw = std::cos(w), s2w = std::sin(2.0 * w), c2w = std::cos(2.0 * w);
    const double s3w = std::sin(3.0 * w), c3w = std::cos(3.0 * w), c4w = std::cos(4.0 * w);
    const double q1 = 1.0 - e2;

    // edot and idot have no k2 term: the e and i rates come only from J2², J3, J4 and J5. They
    // vary with ω through sin 2ω, cos ω and cos 3ω.
    const double edot = -0.09375 * q * s2 * (14.0 - 15.0 * s2) * e * q1 * s2w - r3 * s * (4.0 - 5.0 * s2) * q1 * cw -
                        0.46875 * k4 * s2 * (6.0 - 7.0 * s2) * e * q1 * s2w + b5 * q1 * s * (4.0 + 3.0 * e2) * cw +
                        a5 * q1 * s * e2 * c3w;
    const double idot = r3 * c * (4.0 - 5.0 * s2) * e * cw + 0.046875 * q * sin2i * (14.0 - 15.0 * s2) * e2 * s2w +
                        0.234375 * k4 * sin2i * (6.0 - 7.0 * s2) * e2 * s2w - b5 * e * c * (4.0 + 3.0 * e2) * cw -
                        a5 * c * e2 * e * c3w;
    // The node rate is the first-order -1.5 k2 cos i plus J2² and J4 corrections.
    const double node = -1.5 * k2 * c -
                        1.5 * q * c *
                            (1.5 * eta + 2.25 - s2 * (2.25 * eta + 2.5) + 0.25 * (1.0 + 1.25 * s2) * e2 +
                             0.125 * (7.0 - 15.0 * s2) * e2 * c2w) +
                        0.9375 * k4 * c * ((4.0 - 7.0 * s2) * (1.0 + 1.5 * e2) - (3.0 - 7.0 * s2) * e2 * c2w);
    // perigee is the argument-of-perigee rate, and anomaly below is the mean-anomaly rate beyond
    // n, since derivs already seeds L' with n.
    const double perigee =
        0.75 * k2 * (4.0 - 5.0 * s2) +
        0.1875 * q *
            (48.0 - 103.0 * s2 + 53.75 * s4 + e2 * (7.0 - 4.5 * s2 - 5.625 * s4) +
             6.0 * eta * (1.0 - 1.5 * s2) * (4.0 - 5.0 * s2) -
             0.25 * c2w * (2.0 * (14.0 - 15.0 * s2) * s2 - (28.0 - 158.0 * s2 + 135.0 * s4) * e2)) -
        0.46875 * k4 *
            (16.0 - 62.0 * s2 + 49.0 * s4 + 0.75 * e2 * (24.0 - 84.0 * s2 + 63.0 * s4) +
             c2w * ((6.0 - 7.0 * s2) * s2 - 0.5 * (12.0 - 70.0 * s2 + 63.0 * s4) * e2));
    const double one_m = 1.0 - 1.5 * s2;
    const double anomaly =
        1.5 * k2 * eta * one_m +
        1.5 * q *
            (eta * (0.625 * (1.0 - s2 - 0.625 * s4) * e2 + 1.25 * (1.0 - 2.5 * s2 + 1.625 * s4) +
                    0.0625 * c2w * (1.0 - 2.5 * e2) * s2 * (14.0 - 15.0 * s2)) +
             one_m * one_m * q1) +
        0.375 * (q / eta) *
            (0.125 * e2 * s2 * c2w * (70.0 - 123.0 * s2 + e2 * (56.0 - 66.0 * s2)) +
             3.0 * (3.0 - 7.5 * s2 + 5.875 * s4 + e2 * (1.5 - 5.0 * s2 + 7.3125 * s4) -
                    0.125 * e2 * e2 * (1.0 + 5.0 * s2 - 12.625 * s4)) +
             0.2109375 * e2 * e2 * s4 * c4w) +
        0.234375 * k4 * eta * s2 * (6.0 - 7.0 * s2) * (2.0 - 5.0 * e2) * c2w -
        0.3515625 * k4 * eta * e2 * (8.0 - 40.0 * s2 + 35.0 * s4);
    // z5 gathers J5 terms in sin ω and sin 3ω. It is added to the node-type slot as is and to the
    // other two slots after division by (1 + cos i).
    const double z5 = -b5 * e * c * (4.0 + 3.0 * e2) * sw - 0.46875 * k5 * (7.0 - 21.0 * c2) * e * s2 * c * (4.0 + 3.0 * e2) * sw -
                      (1.0 / 3.0) * a5 * c * e2 * e * s3w + 0.546875 * k5 * (5.0 - 9.0 * c2) * s2 * c * e2 * e * s3w;
    // h, like every (1 + c) divisor here, is infinite at i = 180°.
    const double h = s * c * (4.0 + 5.0 * c + 5.0 * c2) / (1.0 + c);

    // r_3 fills the e(ω+Ω)' slot with e times the perigee and node rates plus odd-zonal terms.
    // Several of those terms do not vanish at e = 0.
    const double r_3 = e * (perigee + node) +
                       r3 * sw * (e2 * h + (4.0 - 5.0 * s2) * s - 15.0 * c * e2 * s + 2.0 * e2 * (13.0 - 15.0 * s2) * s) +
                       e * s * z5 / (1.0 + c) - b5 * s * e2 * (41.0 + 18.0 * e2) * sw -
                       a5 * e2 * s * (1.0 + 2.0 * e2) * s3w - 4.0 * b5 * s * sw;
    // r_4 fills the sin(i) Ω' slot. r_5 fills the L' - n slot, summing the perigee, node and
    // anomaly rates with odd-zonal corrections.
    const double r_4 = s * node - r3 * (15.0 * s2 - 4.0) * e * c * sw + z5;
    const double r_5 = perigee + node + anomaly +
                       r3 * e * sw *
                           (h + (1.0 / (1.0 + eta) + 4.0 * eta) * (4.0 - 5.0 * s2) * s - 15.0 * c * s +
                            2.0 * s * (13.0 - 15.0 * s2)) +
                       s * z5 / (1.0 + c) - b5 * s * e * eta * (7.0 + 18.0 * e2) * sw -
                       4.0 * b5 * s * e * sw / (1.0 + eta) + a5 * e * eta * s * (1.0 - 2.0 * e2) * s3w -
                       b5 * s * e * (41.0 + 18.0 * e2) * sw - a5 * e * s * (1.0 + 2.0 * e2) * s3w;
    // The first slot is zero because the zonal terms leave the mean motion unchanged.
    return {0.0, edot, idot, r_3, r_4, r_5};
}

RateSextet tesral(std::span<const double> kep, std::uint32_t resonance_type, std::span<const double> table,
                  double theta) noexcept {
    require(kep.size() >= 6, "tesral requires kep.len() >= 6");
    const auto family = harmonics(resonance_type);
    if (family.empty()) return {};
    const double a = kep[0], e = kep[1], inc = kep[2], m_anom = kep[3], node = kep[4], w = kep[5];
    // n is recomputed from a through EGM96_XKE rather than passed in.
    const double n = EGM96_XKE / (a * std::sqrt(a));
    const double eta = std::sqrt(1.0 - e * e);
    const double s = std::sin(inc), c = std::cos(inc);
    double total[6] = {};
    double s0_by_harmonic[6] = {};
    // The extra trace work runs only for type 2 with trace logging enabled.
    const bool trace_res2 = resonance_type == 2 && log::enabled(log::Level::Trace);
    std::size_t index = 0;
    for (const Harmonic& h : family) {
        double part[6] = {};
        double values[3][4] = {};  // F, dF, G, dG of each term (traced for the first type-2 harmonic)
        double rot[3][2] = {};     // dS, Sf of each term
        // fac = n a^(-l) scales every term of this harmonic.
        const double fac = n * std::pow(a, -h.l);
        for (int j = 0; j < h.terms; ++j) {
            const int p = h.p[j], q = h.q[j];
            const std::size_t f_slot = inclination_slot(h.l, h.m, p), g_slot = eccentricity_slot(h.l, p, q);
            // A table too short for any term abandons the whole evaluation.
            const std::size_t last = std::max(f_slot, g_slot) + DERIVATIVE_OFFSET;
            if (last >= table.size()) {
                if (resonance_type == 1 && index < 6)
                    TARVELO_XP_TRACE(forces_trace_target, "xp_tesral tget_oob idx={} len={}", last, table.size());
                else
                    TARVELO_XP_TRACE(forces_trace_target, "xp_tesral tdbl_oob int_index={} i={} len={}", 2 * last, last,
                                     table.size());
                // Returning an empty sextet drops every tesseral rate for this call, including
                // harmonics already summed.
                return {};
            }
            // Each value's derivative sits DERIVATIVE_OFFSET slots after it.
            const double f = table[f_slot], df = table[f_slot + DERIVATIVE_OFFSET];
            const double g = table[g_slot], dg = table[g_slot + DERIVATIVE_OFFSET];
            // k1 multiplies ω and k2 the mean anomaly. For example, l = m = 2 with p = q = 0 gives
            // k1 = k2 = 2 and psi = 2(ω + M + Ω - θ).
            const double k1 = h.l - 2 * p, k2 = h.l - 2 * p + q;
            const double psi = k1 * w + k2 * m_anom + h.m * (node - theta);
            const double cp = std::cos(psi), sp = std::sin(psi);
            double sf, ds;
            // Even l - m uses C cos psi + S sin psi, and odd l - m uses C sin psi - S cos psi. In
            // both cases ds is the derivative of sf with respect to psi.
            if ((h.l - h.m) % 2 == 0) {
                sf = h.c * cp + h.s * sp;
                ds = -h.c * sp + h.s * cp;
            } else {
                sf = h.c * sp - h.s * cp;
                ds = h.c * cp + h.s * sp;
            }
            // Only the first three terms are kept, and only for the trace.
            if (j < 3) {
                values[j][0] = f;
                values[j][1] = df;
                values[j][2] = g;
                values[j][3] = dg;
                rot[j][0] = ds;
                rot[j][1] = sf;
            }
            // part[0] is the rate of a, driven by k2 and ds. part[1] and part[2] are the e and i
            // rates; they divide by e and by eta sin i, so e = 0 or sin i = 0 gives non-finite
            // values.
            part[0] += 2.0 * a * fac * f * g * k2 * ds;
            part[1] += (k2 * eta - k1) * eta * fac * f * g * ds / e;
            part[2] += (k1 * c - h.m) * fac * f * g * ds / (eta * s);
            // part[3], part[4] and part[5] use sf and, as the final mapping shows, act as Ω', ω'
            // and the extra mean-anomaly rate.
            part[3] += fac * df * g * sf / (eta * s);
            part[4] += (eta * f * dg / e - c * df * g / (eta * s)) * fac * sf;
            part[5] += (2.0 * (h.l + 1) * g - eta * eta * dg / e) * fac * f * sf;
        }
        if (trace_res2 && index == 0) {
            TARVELO_XP_TRACE(forces_trace_target,
                             "xp_tesral res2 base a={:.15f} e={:.15f} inc={:.15f} m={:.15f} node={:.15f} argp={:.15f} "
                             "theta={:.15f}",
                             a, e, inc, w, m_anom, node, theta);
            TARVELO_XP_TRACE(forces_trace_target,
                             "xp_tesral res2 coeff t31={:.15f} t38={:.15f} t52={:.15f} t36={:.15f} t34={:.15f} "
                             "t29={:.15f} t40={:.15f} t30={:.15f} t35={:.15f} t28={:.15f}",
                             values[0][0], values[0][3], values[0][1], values[0][2], values[1][3], values[1][0],
                             values[1][1], values[1][2], values[2][0], values[2][2]);
            TARVELO_XP_TRACE(forces_trace_target,
                             "xp_tesral res2 rot rot1c={:.15f} rot1s={:.15f} rot2c={:.15f} rot2s={:.15f} "
                             "rot3c={:.15f} rot3s={:.15f}",
                             rot[0][0], rot[0][1], rot[1][0], rot[1][1], rot[2][0], rot[2][1]);
            TARVELO_XP_TRACE(forces_trace_target, "xp_tesral res2 z z0={:.15f} z1={:.15f} z2={:.15f} z3={:.15f} z4={:.15f} z5={:.15f}",
                             part[0], part[1], part[2], part[3], part[4], part[5]);
        }
        // Traced for the first six harmonics only; a family may hold more.
        if (index < std::size(s0_by_harmonic)) s0_by_harmonic[index] = part[0];
        // Every harmonic is summed whether or not tracing is on.
        for (int k = 0; k < 6; ++k) total[k] += part[k];
        ++index;
    }
    if (trace_res2) {
        TARVELO_XP_TRACE(forces_trace_target,
                         "xp_tesral res2 sums l0={:.15f} l20={:.15f} l30={:.15f} l40={:.15f} q0={:.15f} "
                         "pre_tail0={:.15f}",
                         s0_by_harmonic[1], s0_by_harmonic[2], s0_by_harmonic[3], s0_by_harmonic[4],
                         s0_by_harmonic[5], total[0]);
        TARVELO_XP_TRACE(forces_trace_target, "xp_tesral res2 sums pre_tail={}",
                         trace_list(std::span<const double>(total, 6), 15));
    }
    // n' = -1.5 (n/a) a' because n varies as a^(-3/2). For example, a' = 1e-9 with n/a = 0.01
    // gives n' = -1.5e-11. The remaining slots become e(Ω'+ω'), sin(i) Ω' and Ω' + ω' + the extra
    // mean-anomaly rate.
    return {-1.5 * (n / a) * total[0], total[1], total[2], e * (total[3] + total[4]), s * total[3],
            total[3] + total[4] + total[5]};
}

}  // namespace tarvelo::propagation::xp
