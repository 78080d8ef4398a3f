/*
 * Evaluates the XP equations of motion. The equinoctial state is turned into Keplerian elements,
 * and each enabled force routine is called through a table of function pointers. Every
 * Keplerian-style rate set is then rotated into equinoctial rates and summed. A caller may pass
 * any table whose slots match the signatures to replace individual forces. The context supplies
 * the switches and is updated on first use with the mean motion and tesseral table.
 */
#include "propagation/xp/derivs.hpp"

#include <fmt/format.h>


#include "propagation/xp/forces_runtime.hpp"
#include "propagation/xp/ls_rp.hpp"
#include "propagation/xp/rp.hpp"
#include "propagation/xp/tesseral_table.hpp"

namespace tarvelo::propagation::xp {
namespace {

constexpr const char* trace_target = "tarvelo::propagation::xp::derivs";

struct Rotation {
    // so and co are the sine and cosine of the node, si and ci those of the inclination, and sw
    // and cw those of node plus argument of perigee. k = 1/(1 + cos i) is infinite at i = 180°.
    double so, co, si, ci, sw, cw, k;
};

// Rates of (n, e, i, e(omega+Omega)', sin(i) Omega', L' - n) into equinoctial rates.
void add_rot(std::array<double, 6>& out, const RateSextet& r, const Rotation& g) noexcept {
    out[0] += r[0];
    // Node-type rates are rotated by the node into chi and psi and scaled by k. Eccentricity-type
    // rates are rotated by the longitude of perigee into af and ag.
    out[1] += g.k * (g.so * r[2] + g.co * r[4]);
    out[2] += g.k * (g.co * r[2] - g.so * r[4]);
    out[3] += g.cw * r[1] - g.sw * r[3];
    out[4] += g.sw * r[1] + g.cw * r[3];
    out[5] += r[5];
}

}  // namespace

const XpRoutineTable& xp_routines() noexcept {
    static constexpr XpRoutineTable table{&eqnx2kep_dyn, &gdotz,  &xp_eccentricity_function_table,
                                          &tesral,       &sdrag,  &getlsdata,
                                          &lsrate,       &lsdotz, &rpdotz};
    return table;
}

std::expected<XpDerivResult, std::string> xp_derivs(std::span<const double> state, XpDerivContext& ctx,
                                                    const XpRoutineTable& routines, double t) {
    // t is in minutes; t/1440 gives days added to the epoch day count.
    const LsData ls = routines.getlsdata(t / 1440.0 + ctx.epoch_ds50, EGM96_RE);
    // eqnx2kep_dyn takes (af, ag, chi, psi, L, n), so the state is reordered before conversion and
    // the three angles are wrapped after it.
    const std::array<double, 6> reordered = {state[3], state[4], state[1], state[2], state[5], state[0]};
    Kep kep = routines.eqnx2kep_dyn(reordered, EGM96_XKE);
    kep[3] = mod2pi(kep[3]);
    kep[4] = mod2pi(kep[4]);
    kep[5] = mod2pi(kep[5]);
    const double n = state[0];
    // A zero first mean motion is treated as unset and takes the current n.
    if (ctx.first_mean_motion == 0.0) ctx.first_mean_motion = n;
    const double e = kep[1];
    if (e > 1.0)
        return std::unexpected(
            fmt::format("Derivs: corrected eccentricity hyperbolic (t={:.9f}, e={:.15f}, n={:.15f})", t, e, n));
    if (n <= 0.0)
        return std::unexpected(
            fmt::format("Derivs: corrected mean-motion negative (t={:.9f}, e={:.15f}, n={:.15f})", t, e, n));

    TARVELO_XP_TRACE(trace_target, "xp_derivs n={:.15f} rp_coeff={:.15f} kep={}", n, ctx.rp_coeff, trace_list(kep));
    const double w = kep[5] + kep[4];
    const Rotation g{std::sin(kep[4]), std::cos(kep[4]), std::sin(kep[2]), std::cos(kep[2]),
                     std::sin(w),      std::cos(w),      1.0 / (1.0 + std::cos(kep[2]))};
    XpDerivResult out;
    // L' starts at n and every other rate at zero; each force is then added in turn.
    out.rates = {0.0, 0.0, 0.0, 0.0, 0.0, n};
    const RateSextet zonal = routines.gdotz(kep, n);
    TARVELO_XP_TRACE(trace_target, "xp_derivs gdotz={}", trace_list(zonal));
    add_rot(out.rates, zonal, g);

    if (ctx.include_tesral) {
        // The table is built here only if construction left it empty, using the current e and
        // inclination.
        if (ctx.tesseral_table.empty()) {
            ctx.tesseral_table = routines.eccentricity_table(ctx.resonance_type, e);
            xp_inclination_functions(ctx.tesseral_table, kep[2]);
        }
        // The Greenwich angle at t is the epoch angle plus Earth's rotation over t minutes.
        const double theta = t * EARTH_ROTATION_RATE + ctx.theta_base;
        TARVELO_XP_TRACE(trace_target,
                      "xp_derivs tesral_ctx resonance_type={} table_len={} theta_base={:.15f} t_minutes={:.15f}",
                      ctx.resonance_type, ctx.tesseral_table.size(), ctx.theta_base, t);
        TARVELO_XP_TRACE(trace_target, "xp_derivs tesseral_table={}", trace_list(ctx.tesseral_table));
        const RateSextet resonant = routines.tesral(kep, ctx.resonance_type, ctx.tesseral_table, theta);
        TARVELO_XP_TRACE(trace_target, "xp_derivs tesral={}", trace_list(resonant));
        add_rot(out.rates, resonant, g);
    }
    TARVELO_XP_TRACE(trace_target, "xp_derivs lsdata={}", trace_list(ls));

    const std::span<const double> sun(ls.data() + 5, 3);
    if (ctx.include_drag) {
        TARVELO_XP_TRACE(trace_target, "xp_derivs drag_ctx drag_coeff={:.15f} epoch_ds50={:.15f} t_minutes={:.15f} sun_frame={}",
                      ctx.drag_coeff, ctx.epoch_ds50, t, trace_list(sun));
        const DragRates drag = routines.sdrag(kep, sun, n, ctx.drag_coeff, ctx.epoch_ds50, t);
        if (drag.status != 0) return std::unexpected(fmt::format("sdrag failed with code {}", drag.status));
        const auto& d = drag.rates;
        // Drag rates use their own rotation. d[4] enters the perigee-type term through e and the
        // node terms through sin i, and d[4] + d[5] goes into L'. The contribution vector keeps
        // (L', n', chi', psi', af', ag', d[1]).
        const double s = d[3] + e * d[4];
        const double chi = g.k * (g.so * d[2] + g.co * g.si * d[4]);
        const double psi = g.k * (g.co * d[2] - g.so * g.si * d[4]);
        const double af = g.cw * d[1] - g.sw * s;
        const double ag = g.sw * d[1] + g.cw * s;
        out.rates[0] += d[0];
        out.rates[1] += chi;
        out.rates[2] += psi;
        out.rates[3] += af;
        out.rates[4] += ag;
        out.rates[5] += d[4] + d[5];
        out.drag = {d[4] + d[5], d[0], chi, psi, af, ag, d[1]};
    }

    // ls_mode 3 selects lsrate; any other mode selects lsdotz.
    const bool instantaneous = ctx.ls_mode == 3;
    const RateSextet lunisolar = instantaneous ? routines.lsrate(kep, ls, n) : routines.lsdotz(kep, ls, n);
    TARVELO_XP_TRACE(trace_target, "xp_derivs {}={}", instantaneous ? "lsrate" : "lsdotz", trace_list(lunisolar));
    add_rot(out.rates, lunisolar, g);

    if (ctx.include_rp) {
        out.rp = routines.rpdotz(kep, ls, sun, ctx.rp_coeff);
        TARVELO_XP_TRACE(trace_target, "xp_derivs rpdotz={}", trace_list(out.rp));
        const auto& q = out.rp;
        // The radiation-pressure vector is already equinoctial with L' in slot 0, so slots 1..5 go
        // to rates 0..4 and slot 0 goes to L'.
        out.rates[0] += q[1];
        out.rates[1] += q[2];
        out.rates[2] += q[3];
        out.rates[3] += q[4];
        out.rates[4] += q[5];
        out.rates[5] += q[0];
    }
    TARVELO_XP_TRACE(trace_target, "xp_derivs out={}", trace_list(out.rates));
    return out;
}

}  // namespace tarvelo::propagation::xp
