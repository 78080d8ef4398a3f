/*
 * Builds the XP starting state from an element set. The epoch is converted to UTC and the
 * semi-major axis to a mean motion in the theory's units, then the Keplerian elements become six
 * equinoctial ones. The derivative context is filled with the resonance family, the force
 * switches, the epoch and the base sidereal angle. xp_derivs then runs once at t = 0, and its
 * rates, with the radiation-pressure and drag vectors, fill the seed row. Any failing step returns
 * the same InvalidXPState error.
 */
#include "propagation/xp/construction.hpp"

#include <cmath>

#include "propagation/xp/derivs.hpp"
#include "propagation/xp/rp.hpp"
#include "propagation/xp/tesseral_table.hpp"
#include "propagation/xp/time_drag_ls.hpp"

namespace tarvelo::propagation::xp {

std::expected<XpConstruction, PropagationError> xp_construct(const elements::TLE& tle) {
    const auto failed = [] {
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::InvalidXPState, "failed to initialize"));
    };
    // The UTC day count is needed for the epoch; a failed conversion ends construction.
    const auto utc = tle.epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return failed();
    const double a_km = tle.semi_major_axis;
    // sqrt(mu/a^3) is in radians per second, and times 86400 over 2π it gives revolutions per day.
    // A non-positive axis gives NaN, which the next test rejects because every comparison with NaN
    // is false.
    const double rev_per_day = a_km > 0.0 ? std::sqrt(tle.mu / (a_km * a_km * a_km)) * 86400.0 / TWO_PI
                                          : std::numeric_limits<double>::quiet_NaN();
    if (!(rev_per_day > 0.0)) return failed();
    // The rate is converted to radians per minute and turned into an axis through EGM96_XKE. n is
    // then recomputed from that axis, so n and a agree exactly in these units.
    const double n_in = rev_per_day * TWO_PI / 1440.0;
    const double a = std::pow(EGM96_XKE / n_in, 2.0 / 3.0);
    if (!(std::isnormal(a) && a > 0.0)) return failed();
    const double n = EGM96_XKE / (a * std::sqrt(a));

    XpConstruction out;
    XpDerivContext& ctx = out.context;
    const double varpi = tle.raan + tle.argument_of_perigee;
    const double tan_half = std::tan(tle.inclination / 2.0);
    // ϖ = Ω + ω. The mean longitude is wrapped into one turn.
    const Eqnx eqnx = {n,
                       tan_half * std::sin(tle.raan),
                       tan_half * std::cos(tle.raan),
                       tle.eccentricity * std::cos(varpi),
                       tle.eccentricity * std::sin(varpi),
                       mod2pi(varpi + tle.mean_anomaly)};
    ctx.resonance_type = resonance_type_for(n);
    ctx.include_tesral = ctx.resonance_type != 0;
    if (ctx.include_tesral) {
        // e and i are recovered from the equinoctial pairs, and the inclination functions are then
        // written into the table just built.
        const double e = std::sqrt(eqnx[3] * eqnx[3] + eqnx[4] * eqnx[4]);
        const double inc = 2.0 * std::atan(std::sqrt(eqnx[1] * eqnx[1] + eqnx[2] * eqnx[2]));
        ctx.tesseral_table = xp_eccentricity_function_table(ctx.resonance_type, e);
        xp_inclination_functions(ctx.tesseral_table, inc);
    }
    ctx.first_mean_motion = n;
    ctx.drag_coeff = tle.force_terms.b_term;
    ctx.rp_coeff = tle.force_terms.agom.value_or(0.0);
    ctx.epoch_ds50 = utc_ds50(utc->days, utc->nanoseconds);
    ctx.theta_base = xp_gst_ds50(ctx.epoch_ds50).second;
    ctx.ls_mode = ls_mode_for(n);
    ctx.include_drag = !zero_exponent(ctx.drag_coeff);
    ctx.include_rp = !zero_exponent(ctx.rp_coeff);

    const std::array<double, 6> reordered = {eqnx[3], eqnx[4], eqnx[1], eqnx[2], eqnx[5], eqnx[0]};
    out.kep = eqnx2kep_dyn(reordered, EGM96_XKE);
    out.ls = getlsdata(ctx.epoch_ds50, EGM96_RE);
    const std::span<const double> sun(out.ls.data() + 5, 3);
    if (ctx.include_rp) out.rp = rpdotz(out.kep, out.ls, sun, ctx.rp_coeff);
    if (ctx.include_drag) {
        const DragRates drag = sdrag(out.kep, sun, n, ctx.drag_coeff, ctx.epoch_ds50, 0.0);
        // Only the status of this drag evaluation is used. A nonzero status ends construction
        // before xp_derivs runs.
        if (drag.status != 0) return failed();
    }
    // The t = 0 call supplies the rates for state slots 6..11 and the drag contribution vector.
    const auto derivs = xp_derivs(eqnx, ctx, xp_routines(), 0.0);
    if (!derivs) return failed();
    out.drag = derivs->drag;
    for (std::size_t k = 0; k < 6; ++k) {
        out.state[k] = eqnx[k];
        out.state[6 + k] = derivs->rates[k];
    }
    out.state[12] = 0.0;
    // The state goes to 0..12, the construction-time radiation-pressure vector to 20 and the t = 0
    // drag vector to 34. Blocks 13..19 and 27..33 stay zero from the value-initialised row.
    std::copy(out.state.begin(), out.state.end(), out.seed.begin());
    std::copy(out.rp.begin(), out.rp.end(), out.seed.begin() + 20);
    std::copy(out.drag.begin(), out.drag.end(), out.seed.begin() + 34);
    return out;
}

}  // namespace tarvelo::propagation::xp
