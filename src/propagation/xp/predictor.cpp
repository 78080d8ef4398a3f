/*
 * Implements the XP predictor's two modes over node states of at least 13 entries: six equinoctial
 * elements, their six rates, and the time in minutes. Mode 1 advances the left node to the right
 * node with newrk4, stores the rates there, and can carry accumulator rows along. Mode 2
 * interpolates between the nodes with a cubic Hermite, adds the luni-solar and radiation-pressure
 * periodic corrections, and converts the result to position and velocity. A derivative failure
 * travels out of the integrator through the bundle's failed flag and error text and ends up as a
 * status code.
 */
#include "propagation/xp/predictor.hpp"

#include <cmath>


#include "propagation/xp/core.hpp"
#include "propagation/xp/derivs.hpp"
#include "propagation/xp/ls_rp.hpp"
#include "propagation/xp/rp.hpp"
#include "propagation/xp/time_drag_ls.hpp"
#include "propagation/xp/xp_entry.hpp"

namespace tarvelo::propagation::xp {
namespace {

constexpr const char* predictor_trace_target = "tarvelo::propagation::xp::predictor";

// drag and rp are cleared before each call so stale values never outlive a failure. failed is set
// here but never cleared, so a failure in any stage is still visible after newrk4 returns.
void evaluate_derivs(std::array<double, 6>& rates, XpDerivCallbackBundle& bundle, std::span<const double> elements,
                     double t) {
    bundle.drag = {};
    bundle.rp = {};
    auto result = xp_derivs(elements, *bundle.context, xp_routines(), t);
    if (!result) {
        bundle.failed = true;
        bundle.error = std::move(result.error());
        rates = {};
        return;
    }
    rates = result->rates;
    bundle.drag = result->drag;
    bundle.rp = result->rp;
}

// Codes 4 and 9 match those interpolation_mode gives for e >= 1 and n <= 1e-12; any other text
// gives 97.
std::uint32_t classify_failure(const std::string& text) {
    if (text.find("hyperbolic") != std::string::npos) return 4;
    if (text.find("mean-motion negative") != std::string::npos) return 9;
    return 97;
}

Kep reduced_kep(const XpPredictorRoutines& routines, std::span<const double> eqnx, double ke) {
    Kep kep = routines.eqnx2kep(eqnx, ke);
    kep[3] = mod2pi(kep[3]);
    kep[4] = mod2pi(kep[4]);
    kep[5] = mod2pi(kep[5]);
    return kep;
}

SandpredResult step_mode(const SandpredArgs& args) {
    SandpredResult out;
    XpDerivCallbackBundle& bundle = *args.bundle;
    double h = args.h;
    bundle.failed = false;
    bundle.error.clear();
    Eqnx y1 = newrk4(args.left_state, &xp_mode2_derivs, bundle, h);
    if (bundle.failed) {
        // There is one retry at 90 minutes in the step's direction, so h = -120 becomes -90; a
        // failed step of 90 minutes or less fails at once.
        if (std::fabs(h) > 90.0) {
            h = std::copysign(90.0, h);
            bundle.failed = false;
            bundle.error.clear();
            y1 = newrk4(args.left_state, &xp_mode2_derivs, bundle, h);
        }
        if (bundle.failed) {
            out.status = classify_failure(bundle.error);
            args.context->last_step = h;
            return out;
        }
    }
    // last_step records the step actually used, so a retried step reports 90 minutes.
    args.context->last_step = h;
    auto& l = args.left_accum;
    auto& r = args.right_accum;
    // Accumulator rows need 41 entries on both sides, or they are left alone. The right row is
    // copied to the left. Entries 14..19 and 28..33 then advance by h times their rates in 21..26
    // and 35..40, and 13 and 27 gain a trapezoid of entries 14 plus 20 and 28 plus 34. The four
    // left values are read before the copy overwrites them.
    if (args.accumulate && l.size() >= 41 && r.size() >= 41) {
        const double l20 = l[20], l14 = l[14], l34 = l[34], l28 = l[28];
        for (std::size_t k = 13; k <= 40; ++k) l[k] = r[k];
        for (std::size_t k = 0; k < 6; ++k) {
            r[14 + k] += h * r[21 + k];
            r[28 + k] += h * r[35 + k];
        }
        const double g = h / 2.0;
        r[13] += g * (l20 + l14 + r[20] + r[14]);
        r[27] += g * (l34 + l28 + r[34] + r[28]);
    }
    // The rates at the new node become the next step's f0 in newrk4, so each step needs only three
    // new evaluations.
    const double t1 = args.left_state[12] + h;
    std::array<double, 6> f1{};
    xp_mode2_derivs(f1, bundle, y1, t1);
    for (std::size_t k = 0; k < 6; ++k) args.right_state[6 + k] = f1[k];
    args.right_state[12] = t1;
    out.eqnx = y1;
    return out;
}

SandpredResult interpolation_mode(const SandpredArgs& args) {
    SandpredResult out;
    const auto& ls_ = args.left_state;
    const auto& rs = args.right_state;
    const double t = args.t_minutes, h = args.h, tl = ls_[12], tr = rs[12];
    Eqnx y;
    const bool at_right = zero_exponent(t - tr);
    if (at_right) {
        for (std::size_t k = 0; k < 6; ++k) y[k] = rs[k];
    } else {
        // Cubic Hermite in s = (t - tl)/h with the node rates as slopes. s = 0 gives the left
        // elements, s = 1 the right ones, and s = 0.5 weighs each node by h00 = 0.5 plus the rate
        // terms.
        const double s = (t - tl) / h;
        const double h00 = (s - 1.0) * (s - 1.0) * (2.0 * s + 1.0);
        for (std::size_t k = 0; k < 6; ++k)
            y[k] = h00 * ls_[k] + h * s * (s - 1.0) * (s - 1.0) * ls_[6 + k] + (1.0 - h00) * rs[k] +
                   h * s * s * (s - 1.0) * rs[6 + k];
        // If the cubic drives n to zero or below, linear interpolation is used instead.
        if (y[0] <= 0.0)
            for (std::size_t k = 0; k < 6; ++k) y[k] = ls_[k] + s * (rs[k] - ls_[k]);
        if (args.accumulate) xp_blend_rows(args.left_accum, args.right_accum, s, args.blend_first, args.blend_second);
    }
    const XpPredictorContext& ctx = *args.context;
    const XpPredictorRoutines& routines = *args.routines;
    const bool rp_off = zero_exponent(ctx.rp_coeff);
    LsData ls{};
    // The data are skipped only when ls_mode 3 turns off the luni-solar terms and radiation
    // pressure is off as well. A hit in the shared table is bit for bit what getlsdata gives.
    if (!(args.ls_mode == 3 && rp_off)) {
        const double ds50 = t / 1440.0 + ctx.epoch_ds50;
        const LsData* shared = args.ls_table ? args.ls_table->find(ds50, ctx.earth_radius_km) : nullptr;
        ls = shared ? *shared : routines.getlsdata(ds50, ctx.earth_radius_km);
    }
    const Kep kep = reduced_kep(routines, y, args.ke);
    out.eqnx = y;
    out.kep = kep;
    // eqnx and kep are filled in before these early returns, so the caller sees the elements that
    // failed.
    if (y[0] <= 1e-12) {
        out.status = 9;
        return out;
    }
    if (kep[1] >= 1.0) {
        out.status = 4;
        return out;
    }
    // low marks a perigee distance a(1 - e) below 1 and is reported as low_perigee 2.
    const bool low = (1.0 - kep[1]) * kep[0] < 1.0;
    double big_e = routines.finde(kep).first;
    big_e = mod2pi(std::atan2(std::sin(big_e), std::cos(big_e)));

    TARVELO_XP_TRACE(predictor_trace_target, "xp_mode2_prels target_t={:.15f} n={:.15f} phase={:.15f} kep={} eqnx={} ls={}", t,
                  y[0], big_e, trace_list(kep, 15), trace_list(y, 15), trace_list(ls, 15));
    // The angles that the luni-solar and radiation-pressure corrections share, evaluated once.
    const bool rp_on = ctx.rp_coeff != 0.0 || std::isnan(ctx.rp_coeff);
    PeriodicAngles angles{};
    if (args.ls_mode != 3 || rp_on) angles = periodic_angles(kep, big_e);
    std::array<double, 6> lp{};  // dn, dchi, dpsi, daf, dag, dL
    if (args.ls_mode != 3) {
        const RateSextet p = routines.lsper(kep, angles, y, ls);
        TARVELO_XP_TRACE(predictor_trace_target, "xp_mode2_ls target_t={:.15f} ls={}", t, trace_list(p, 15));
        const double so = angles.node.s, co = angles.node.c;
        const double k = 1.0 / (1.0 + angles.inclination.c);
        const double sw = angles.longitude.s, cw = angles.longitude.c;
        // Turns lsper's slots into equinoctial increments: k = 1/(1 + cos i) scales the node pair
        // into chi and psi, and the longitude angle rotates slots 1 and 3 into af and ag.
        lp = {p[0], k * (so * p[2] + co * p[4]), k * (co * p[2] - so * p[4]), cw * p[1] - sw * p[3],
              sw * p[1] + cw * p[3], p[5]};
    }
    std::array<double, 6> q{};  // dL, dn, dchi, dpsi, daf, dag
    if (rp_on) {
        q = routines.radper(kep, angles, y[0], ls, ctx.rp_coeff);
        TARVELO_XP_TRACE(predictor_trace_target, "xp_mode2_rp target_t={:.15f} rp={}", t, trace_list(q, 15));
    }
    // radper puts its longitude increment in slot 0, so its slots are shifted by one against lp.
    // Keep the grouping, because floating-point addition depends on order.
    const Eqnx yc = {(lp[0] + y[0]) + q[1], (lp[1] + y[1]) + q[2], (lp[2] + y[2]) + q[3],
                     (lp[3] + y[3]) + q[4], (lp[4] + y[4]) + q[5], (lp[5] + y[5]) + q[0]};
    const Kep kc = reduced_kep(routines, yc, args.ke);
    const double ec = routines.finde(kc).first;
    // The radiation-pressure rates of the corrected elements go to entries 20..26 only at the
    // right node and only when the state has room for them. ls.data() + 5 passes the Sun unit
    // vector ls[5..7].
    if (at_right && rs.size() > 26) {
        const ContributionVector rp =
            rp_off ? ContributionVector{} : routines.rpdotz(kc, ls, std::span<const double>(ls.data() + 5, 3), ctx.rp_coeff);
        for (std::size_t k = 0; k < 7; ++k) args.right_state[20 + k] = rp[k];
    }
    const double e = kc[1], a = kc[0];
    const double beta = std::sqrt(1.0 - e * e);
    const double d = 1.0 - e * std::cos(ec);
    const double cf = (std::cos(ec) - e) / d, sf = beta * std::sin(ec) / d;
    const auto s7 = routines.sandper(kc, sf, cf, beta);
    const double f = mod2pi(std::atan2(sf, cf));
    const double node = kc[4] + s7[6];
    const double u = mod2pi(f + kc[5] + s7[3]);
    const double r = s7[0] + s7[1];
    out.low_perigee = low ? 2 : 0;
    if (r <= 0.0) {
        out.status = 7;
        return out;
    }
    const double inc = kc[2] + s7[2];
    const double n = yc[0];
    const double rdot = (n * e * a * sf / beta + s7[4]) / args.ke;
    // Since r = a beta^2 / (1 + e cos f), the quotient is h/r with h = n a^2 beta, the transverse
    // speed, before sandper's term is added and the sum is divided by ke.
    const double rfdot = (n * a * a * beta / (a * beta * beta / (1.0 + e * cf)) + s7[5]) / args.ke;
    const double co = std::cos(node), so = std::sin(node), ci = std::cos(inc), si = std::sin(inc);
    const double cu = std::cos(u), su = std::sin(u);
    const double uu[3] = {co * cu - so * ci * su, so * cu + co * ci * su, si * su};
    const double vv[3] = {-co * su - so * ci * cu, -so * su + co * ci * cu, si * cu};
    for (std::size_t k = 0; k < 3; ++k) {
        out.position[k] = r * uu[k];
        out.velocity[k] = rdot * uu[k] + rfdot * vv[k];
    }
    return out;
}

}  // namespace

const XpPredictorRoutines& xp_predictor_routines() noexcept {
    static constexpr XpPredictorRoutines table{&eqnx2kep, &finde, &getlsdata, &lsper, &radper, &rpdotz, &sandper};
    return table;
}

void xp_mode1_derivs(std::array<double, 6>& rates, XpDerivCallbackBundle& bundle, std::span<const double> elements,
                     double t) {
    evaluate_derivs(rates, bundle, elements, t);
}

void xp_mode2_derivs(std::array<double, 6>& rates, XpDerivCallbackBundle& bundle, std::span<const double> elements,
                     double t) {
    evaluate_derivs(rates, bundle, elements, t);
}

// Three-stage step at 0.375, 0.5625 and 0.78125 of h. f0 comes from state[6..11] rather than from
// a call, and the result combines f0, f1 and f3 only.
Eqnx newrk4(std::span<const double> state, XpDerivCallback callback, XpDerivCallbackBundle& bundle, double h) {
    const double t0 = state[12];
    Eqnx y0, f0, stage;
    for (std::size_t k = 0; k < 6; ++k) {
        y0[k] = state[k];
        f0[k] = state[6 + k];
    }
    std::array<double, 6> f1{}, f2{}, f3{};
    for (std::size_t k = 0; k < 6; ++k) stage[k] = y0[k] + 0.375 * h * f0[k];
    callback(f1, bundle, stage, t0 + 0.375 * h);
    for (std::size_t k = 0; k < 6; ++k) stage[k] = y0[k] + 0.5625 * h * f1[k];
    callback(f2, bundle, stage, t0 + 0.5625 * h);  // check stage: its failure fails the step
    for (std::size_t k = 0; k < 6; ++k)
        stage[k] = y0[k] + h * (-0.18601190476190477 * f0[k] + 0.9672619047619048 * f1[k]);
    callback(f3, bundle, stage, t0 + 0.78125 * h);
    Eqnx y;
    for (std::size_t k = 0; k < 6; ++k)
        y[k] = y0[k] + h * (0.37606837606837606 * f1[k] + 0.16444444444444445 * f0[k] + 0.4594871794871795 * f3[k]);
    return y;
}

SandpredResult sandpred(const SandpredArgs& args) {
    require(args.left_state.size() >= 13 && args.right_state.size() >= 13,
            "sandpred requires left/right state len >= 13");
    if (args.mode == 1) return step_mode(args);
    if (args.mode == 2) return interpolation_mode(args);
    // Any mode other than 1 or 2 gives status 98, with the other fields left at their defaults.
    SandpredResult out;
    out.status = 98;
    return out;
}

}  // namespace tarvelo::propagation::xp
