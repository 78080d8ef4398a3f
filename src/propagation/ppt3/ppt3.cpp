/*
 * Builds and evaluates the PPT3 analytic propagator. create turns an element set into epoch
 * constants: mean motion in radians per time unit, a Brouwer mean semi-major axis found by
 * fixed-point iteration, zonal coefficients, sun and moon coefficient blocks, drag rates and, for
 * mean motions in two bands, resonance terms. propagate advances the mean elements from those
 * constants, optionally integrates the resonance angle and mean motion through a cache the caller
 * holds, adds luni-solar periodics, converts to osculating elements with brouwer_lyddane and
 * rotates the perifocal state to TEME. get_state_at_epoch and get_states_at_epochs call propagate
 * with a fresh cache for each epoch.
 */
#include "propagation/ppt3/ppt3.hpp"

#include "common/constants.hpp"
#include "math/angles.hpp"
#include "propagation/epoch_sweep.hpp"
#include "propagation/ppt3/brouwer_lyddane.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tarvelo::propagation {
namespace {

using ppt3_detail::brouwer_lyddane;
using ppt3_detail::Elements;
using ppt3_detail::Osculating;
using ppt3_detail::solve_kepler;
using ppt3_detail::zonal_secular_rates;

constexpr double tu = 13.446893238333153;             // minutes per time unit
constexpr double rev_per_day2 = 330023.68999535416;   // rev/day^2 per rad/min^2
constexpr double tu_1900_to_j2000 = 3911386.746944953;
constexpr double earth_rate = 0.058833782030058124;  // rad/TU
constexpr double sidereal_offset = 23.59579281353903;
constexpr double zns = 0.00016063372073655;
constexpr double znl = 0.0021293402795682;
constexpr double zes = 0.01675104;
constexpr double zel = 0.054900489;
constexpr double sin_3_deg = 0.052335956242943835;
// Step of the resonance integrator in TU; the 1433.478… factor in propagate equals this step
// squared over two.
constexpr double resonance_step = 53.543966419506546;
constexpr double radius_km = constants::WGS72_RADIUS;
constexpr double mu_km = constants::WGS72_MU;

using math::reduce_angle;

// Horner form of c0 + c1 t + c2 t^2 + c3 t^3, used for the time polynomials of the body angles.
double cubic(double c0, double c1, double c2, double c3, double t) { return c0 + t * (c1 + t * (c2 + t * c3)); }

// Greenwich sidereal angle at t TU since J2000.
double sidereal(double t) { return reduce_angle((t - sidereal_offset) * earth_rate); }

// The coefficient block of one body for orbit (e, i, argp) and mean motion n (rad/TU);
// `ze` and `zn` are the body's eccentricity and mean motion.
PPT3::Body body_block(const lunisolar::BodyOrientation& body, double cc, double n, double e, double incl, double argp,
                      double ze, double zn) {
    // The body terms take the orbit's cos i, sin i, cos argp, sin argp and e, with the body
    // constant cc scaled by 1/n.
    const double sinim = std::sin(incl), cosim = std::cos(incl);
    const auto terms = lunisolar::body_terms(body, {cosim, sinim, std::cos(argp), std::sin(argp), e}, cc / n);
    const double emsq = e * e;
    const auto rates = lunisolar::secular_rates(terms, emsq, zn);
    // The node terms vanish below 3 degrees of inclination.
    const double node_rate = sinim < sin_3_deg ? 0.0 : rates.h / sinim;
    // The argument-of-perigee rate is the combined gh rate minus cos i times the node rate, so
    // below 3 degrees it is gh alone.
    return PPT3::Body{lunisolar::periodics(terms, emsq, ze), rates.dedt, rates.didt, rates.dmdt,
                      rates.gh - cosim * node_rate, node_rate};
}

}  // namespace

// Every failure here is InvalidPPT3State with a fixed text; no partial object is returned.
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
    // The semi-major axis and mu give rev/day, and dividing by XPDOTP gives the rad/min that n_ep_
    // is kept in.
    p.n_ep_ = mean_motion_rev_per_day(el.semi_major_axis, el.mu) / constants::XPDOTP;

    // Recovered semi-major axis test.
    const double e = p.e0_;
    const double theta = std::cos(p.i0_);
    const double theta2 = theta * theta;
    const double a1 = std::pow(0.07436691613317341 / p.n_ep_, 2.0 / 3.0);
    const double d1 = 0.0016239240000000001 * (3.0 * theta2 - 1.0) / (a1 * a1 * std::pow(1.0 - e * e, 1.5));
    // Rejects sets whose recovered axis, a1 times a series in d1, is not positive. With d1 = 1 the
    // bracket is 1 - (1/3 + 1 + 134/81) ≈ -1.99, so the test fails. d1 is positive when 3 cos^2 i
    // > 1.
    if (a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 134.0 / 81.0 * d1))) <= 0.0) {
        return fail("recovered a non-positive semi-major axis");
    }

    // Days from J2000 with the whole days subtracted as integers, keeping the fraction's nanoseconds.
    const double days_from_j2000 = static_cast<double>(utc->days - 51544) + (static_cast<double>(utc->nanoseconds) / 8.64e13 - 0.5);
    // Days times 1440 gives minutes, and dividing by tu gives the epoch in TU from J2000.
    p.t_ep_ = days_from_j2000 * 1440.0 / tu;
    p.ndot_ = el.force_terms.mean_motion_dot / rev_per_day2;
    p.n_tu_ = p.n_ep_ * tu;

    // Luni-solar coefficients at epoch.
    const double tau = p.t_ep_ + tu_1900_to_j2000;
    const double moon_node = reduce_angle(cubic(4.5236015148519, -8.6304618975717e-06, 2.3696437417953e-18,
                                          7.1059637664508e-28, tau));
    const double cos_im = 0.9136949707184078 - 0.03569269965930753 * std::cos(moon_node);
    // sin_im and cos_node_e take the positive root, so both stay in [0, 1].
    const double sin_im = std::sqrt(1.0 - cos_im * cos_im);
    const double sin_node_e = 0.08968344835059389 * std::sin(moon_node) / sin_im;
    const double cos_node_e = std::sqrt(1.0 - sin_node_e * sin_node_e);
    const double gamma = cubic(5.8351515389308, 1.8156703607937e-05, -1.1778209966444e-17, -3.6951011585544e-27, tau);
    const double zeta = reduce_angle(std::atan2(0.3979853620232832 * std::sin(moon_node) / sin_im,
                                          cos_node_e * std::cos(moon_node) +
                                              0.917391765613359 * sin_node_e * std::sin(moon_node))) +
                        gamma - moon_node;
    const double sn = std::sin(p.node0_), cn = std::cos(p.node0_);
    p.sun_ = body_block({0.1947144663775236, -0.98085996787682, 0.917391765613359, 0.3979853620232832, cn, sn},
                        4.01584301841375e-05, p.n_tu_, e, p.i0_, p.argp0_, zes, zns);
    // The last two entries are cos and sin of node0 minus the angle whose sine and cosine are
    // sin_node_e and cos_node_e (angle-difference identities). zel and znl are the moon's ze and
    // zn, as zes and zns are the sun's above.
    p.moon_ = body_block({std::cos(zeta), std::sin(zeta), cos_im, sin_im, cos_node_e * cn + sin_node_e * sn,
                          sn * cos_node_e - cn * sin_node_e},
                         6.4502007741675755e-06, p.n_tu_, e, p.i0_, p.argp0_, zel, znl);
    // The two bodies' secular rates add. The mean-anomaly part is removed from the mean motion
    // before the zonal iteration, and the other two are added to the zonal rates below.
    const double ls_m = p.sun_.dmdt + p.moon_.dmdt;
    const double ls_argp = p.sun_.domdt + p.moon_.domdt;
    const double ls_node = p.sun_.dnodt + p.moon_.dnodt;

    // Brouwer mean semi-major axis for the zonal mean motion: the fixed point of
    // a = (l'(a) / (n0(a) n))^(2/3), a contraction by about J2.
    const double n_zonal = p.n_tu_ - ls_m;
    // Starts from n_zonal^(-2/3) and applies the map four times; a contraction by about J2 has
    // settled by then for the stored axis.
    double a = std::pow(n_zonal, -2.0 / 3.0);
    for (int k = 0; k < 4; ++k)
        a = std::pow(zonal_secular_rates(a, e, theta).mean_anomaly * a * std::sqrt(a) / n_zonal, 2.0 / 3.0);
    p.a_brouwer_ = a;
    p.zonal_ = ppt3_detail::zonal_coefficients(a, e, p.i0_);

    // Secular rates of perigee and node.
    const auto zonal = zonal_secular_rates(a, e, theta);
    const double gdot = zonal.argp, hdot = zonal.node;
    p.argp_rate_ = gdot + ls_argp;
    const double node_rate = hdot + ls_node;
    // Dividing by n_TU lets propagate advance argp and node in proportion to the mean-anomaly
    // advance dm, so the ndot t^2 term also drags them.
    p.argp_ratio_ = p.argp_rate_ / p.n_tu_;
    p.node_ratio_ = node_rate / p.n_tu_;

    // Drag through the mean-motion derivative.
    const double drag = 4.0 / 3.0 * p.ndot_ * tu * tu / p.n_tu_;
    p.adot_ = -a * drag;
    // The body rates are per TU, so dividing by tu makes edot_ per minute, matching its use with
    // minutes in propagate.
    p.edot_ = (p.moon_.dedt + p.sun_.dedt - (1.0 - e * e) * e * drag) / tu;
    p.idot_ = p.moon_.didt + p.sun_.didt;

    // Resonance.
    const double n = p.n_tu_;
    // The two bands do not overlap, so at most one branch sets resonance_. For example, n = 0.06
    // rad/TU gives one-day resonance, and n = 0.12 with e = 0.6 gives half-day resonance.
    if (n > 0.04693851223461522 && n < 0.07040776835192282) p.resonance_ = 1;
    if (n >= 0.11117016055566761 && n <= 0.12424900297398146 && e > 0.5) p.resonance_ = 2;
    const double theta_g = sidereal(p.t_ep_);
    const double sin_i = std::sin(p.i0_);
    const double aonv = 1.0 / a;
    if (p.resonance_ == 1) {
        p.one_day_ = resonance::one_day_terms(n, aonv, e, theta, sin_i,
                                              {1.818300746347143e-06, 2.236814918073649e-06, 2.1938098659638017e-07});
        // Resonance angle at epoch; propagate's final mean-anomaly formula inverts this definition
        // for each resonance kind.
        p.xlamo_ = reduce_angle(p.m0_ + p.node0_ + p.argp0_ - theta_g);
        // xfact_ is the drift of the resonance angle beyond xni; the rates lambda adds it to xni
        // to get xldot.
        p.xfact_ = p.argp_rate_ + node_rate - earth_rate;
    } else if (p.resonance_ == 2) {
        p.half_day_ = resonance::half_day_terms(n, aonv, e, theta, sin_i,
                                                {1.818300746347143e-06, 3.8204850882029386e-07, 7.836782531525846e-09,
                                                 1.1737535818090083e-07, 2.2281458787198477e-09});
        p.xlamo_ = reduce_angle(p.m0_ + 2.0 * p.node0_ - 2.0 * theta_g);
        p.xfact_ = 2.0 * (node_rate - earth_rate);
    }
    return p;
}

std::expected<gp::TemeState, PropagationError> PPT3::propagate(double t, PPT3ResonanceCache& cache) const {
    auto fail = [](std::string text) {
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::InvalidPPT3State, std::move(text)));
    };
    // SGP4's bound: no resonance integration over centuries (or forever, at a saturated epoch).
    if (auto refusal = beyond_propagation_bound(t, epoch_, PropagationErrorKind::InvalidPPT3State, tle_.satellite_number))
        return std::unexpected(std::move(*refusal));
    const double t_tu = t / tu;
    // Mean-anomaly advance in radians, with t in minutes: linear in n_ep_ plus the quadratic drag
    // term.
    const double dm = n_ep_ * t + ndot_ * t * t;
    double m = m0_ + dm;
    const double argp = argp0_ + argp_ratio_ * dm;
    const double node = node0_ + node_ratio_ * dm;
    // The resonance rescales the mean semi-major axis before the drag decrement is added.
    double a_mean = a_brouwer_;
    double incl = i0_ + idot_ * t_tu;

    // Without resonance, or exactly at epoch, m keeps the secular value from above and a_mean
    // stays a_brouwer_.
    if (resonance_ != 0 && t != 0.0) {
        using Direction = PPT3ResonanceCache::Direction;
        const Direction direction = t_tu > 0.0 ? Direction::Forward : Direction::Backward;
        // A cache is reused only for the same epoch and direction, with atime between 0 and the
        // target. A new cache has direction Empty and never fits, and a target short of the cached
        // time forces a restart from epoch.
        const bool fits = cache.direction == direction && cache.epoch_reference == t_ep_ &&
                          (direction == Direction::Forward ? cache.atime >= 0.0 && cache.atime <= t_tu
                                                           : cache.atime <= 0.0 && cache.atime >= t_tu);
        if (!fits) {
            // Restart at epoch: atime 0, resonance angle xlamo_, mean motion n_tu_.
            cache = {t_ep_, 0.0, xlamo_, n_tu_, direction};
        }
        const double step = direction == Direction::Forward ? resonance_step : -resonance_step;
        // The derivative of xndt through xli picks up xldot by the chain rule, hence the
        // multiplication of xnddt by xldot in both branches.
        auto rates = [&](double xli, double xni, double atime, double& xldot, double& xndt, double& xnddt) {
            xldot = xni + xfact_;
            if (resonance_ == 1) {
                const auto& [del1, del2, del3] = one_day_;
                xndt = del1 * std::sin(xli - 0.12930469307141476) + del2 * std::sin(2.0 * xli - 5.761573378155656) +
                       del3 * std::sin(3.0 * xli - 1.1060571641274692);
                xnddt = (del1 * std::cos(xli - 0.12930469307141476) +
                         2.0 * del2 * std::cos(2.0 * xli - 5.761573378155656) +
                         3.0 * del3 * std::cos(3.0 * xli - 1.1060571641274692)) *
                        xldot;
            } else {
                constexpr resonance::HalfDayPhases phases{5.761573378155656, 0.9553930944654105, 2.1160060988356033,
                                                          1.1173044403826413, 4.5029518873797265};
                // Half-day terms need argp at the integrator's own time atime, not at the target
                // time.
                const auto r = resonance::half_day_rates(half_day_, phases, xli, argp0_ + argp_rate_ * atime);
                xndt = r.xndt;
                xnddt = r.xnddt * xldot;
            }
        };
        double xldot = 0, xndt = 0, xnddt = 0;
        // Steps whole resonance_steps until less than one step remains. For example, t_tu = 120
        // from a fresh cache steps to 53.54 and then 107.09, leaving ft ≈ 12.91 for the Taylor
        // finish below.
        for (std::uint64_t steps = 1; std::fabs(t_tu - cache.atime) >= resonance_step; ++steps) {
            // Passes the running step count on every step, which is where a long integration can
            // be stopped on cancellation.
            resonance::checkpoint_step(steps);
            rates(cache.xli, cache.xni, cache.atime, xldot, xndt, xnddt);
            // Second-order Taylor step. The step^2/2 factor is positive in both directions,
            // matching the ft^2/2 below.
            cache.xli += xldot * step + xndt * 1433.4781699666223;
            cache.xni += xndt * step + xnddt * 1433.4781699666223;
            cache.atime += step;
        }
        const double ft = t_tu - cache.atime;
        rates(cache.xli, cache.xni, cache.atime, xldot, xndt, xnddt);
        const double xli = cache.xli + xldot * ft + xndt * ft * ft / 2.0;
        const double xni = cache.xni + xndt * ft + xnddt * ft * ft / 2.0;
        // First-order form of a ∝ n^(-2/3): a mean motion 1% above n_tu_ shortens the axis by
        // about 0.67%.
        a_mean *= 1.0 - 2.0 / 3.0 * (xni - n_tu_) / n_tu_;
        const double theta_t = sidereal(t_ep_ + t_tu);
        // Inverts the resonance-angle definitions from create at the current node, argp and
        // sidereal angle.
        m = resonance_ == 1 ? xli - node - argp + theta_t : xli - 2.0 * node + 2.0 * theta_t;
    }

    const double a = a_mean + adot_ * t_tu;
    double e = e0_ + edot_ * t;
    // The negated test also rejects a NaN eccentricity.
    if (!(e >= 0.0 && e < 1.0)) return fail("eccentricity outside [0,1)");

    // Mean anomaly to true anomaly of the mean orbit.
    const double ecc_anomaly = solve_kepler(m, e);
    // True anomaly of the mean orbit, passed to brouwer_lyddane together with the mean elements.
    const double f_mean = std::atan2(std::sqrt(1.0 - e * e) * std::sin(ecc_anomaly), std::cos(ecc_anomaly) - e);

    // Luni-solar periodics.
    const double tau = t_ep_ + t_tu + tu_1900_to_j2000;
    // The linear coefficients of these two polynomials equal zns and znl; the sums use the same ze
    // values as create.
    const auto sun = lunisolar::periodic_sums(
        sun_.periodics, cubic(6.2565835746793, 0.00016063372073655, -1.7045606877397e-19, -9.9483492730311e-28, tau), zes);
    const auto moon = lunisolar::periodic_sums(
        moon_.periodics, cubic(5.1680003398476, 0.0021293402795682, 1.0484570158785e-17, 4.2493663323376e-27, tau), zel);
    const double pe = sun.e + moon.e, pinc = sun.i + moon.i, pl = sun.l + moon.l, pgh = sun.gh + moon.gh;
    double ph = sun.h + moon.h;
    Elements mean{a, e + pe, incl + pinc, node, argp, m};
    const double sinip = std::sin(mean.i), cosip = std::cos(mean.i);
    // At 0.2 rad and above, the node perturbation is ph divided by sin i directly. Below that, the
    // branch works through the node-vector components alfdp and betdp and the longitude sum xls,
    // without that division.
    if (mean.i >= 0.2) {
        ph /= sinip;
        mean.argp += pgh - cosip * ph;
        mean.node += ph;
        mean.m += pl;
    } else {
        const double sinop = std::sin(node), cosop = std::cos(node);
        const double alfdp = sinip * sinop + ph * cosop + pinc * cosip * sinop;
        const double betdp = sinip * cosop - ph * sinop + pinc * cosip * cosop;
        const double node_r = reduce_angle(node);
        const double xls = mean.m + argp + cosip * node_r + pl + pgh - pinc * node_r * sinip;
        double node_new = std::atan2(alfdp, betdp);
        if (node_new < 0.0) node_new += constants::TWO_PI;
        // Puts node_new within π of the reduced secular node, so the node does not jump by 2π
        // across the atan2 branch cut.
        if (std::fabs(node_r - node_new) > constants::PI)
            node_new += node_new < node_r ? constants::TWO_PI : -constants::TWO_PI;
        mean.m += pl;
        mean.node = node_new;
        mean.argp = xls - mean.m - cosip * node_new;
    }
    // A negative inclination after the periodics is folded back by turning the node by π and argp
    // by -π.
    if (mean.i < 0.0) {
        mean.i = -mean.i;
        mean.node += constants::PI;
        mean.argp -= constants::PI;
    }

    const Osculating osc = brouwer_lyddane(zonal_, mean, f_mean);
    // Written with negations so that a NaN p or e also fails.
    if (!(osc.p > 0.0) || !(osc.e < 1.0) || !(osc.e >= 0.0)) return fail("non-physical osculating elements");

    const double ecc2 = solve_kepler(osc.m, osc.e);
    const double den = 1.0 - osc.e * std::cos(ecc2);
    const double nu = reduce_angle(std::atan2(std::sqrt(1.0 - osc.e * osc.e) * std::sin(ecc2) / den,
                                        (std::cos(ecc2) - osc.e) / den));
    const double cos_i = 1.0 - 2.0 * (osc.s1 * osc.s1 + osc.s2 * osc.s2);
    // Clamped so that rounding which pushes cos_i just past ±1 cannot give the square root a
    // negative argument.
    const double sin_i = std::sqrt(std::max(0.0, 1.0 - cos_i * cos_i));
    const double p_km = osc.p * radius_km;
    // Conic equation r = p/(1 + e cos ν), in km because p is scaled by the Earth radius.
    const double r = p_km / (1.0 + osc.e * std::cos(nu));
    // SGP4's decay rule: a state below one Earth radius is a failure, never a result.
    if (r < radius_km) return fail(std::string(gp::decayed_text));
    const double k = std::sqrt(mu_km / p_km);
    const double xp = r * std::cos(nu), yp = r * std::sin(nu);
    // Perifocal velocity sqrt(mu/p)·(-sin ν, e + cos ν), in km/s when mu is in km^3/s^2.
    const double vxp = -k * std::sin(nu), vyp = k * (osc.e + std::cos(nu));
    const double cw = std::cos(osc.argp), sw = std::sin(osc.argp);
    const double co = std::cos(osc.node), so = std::sin(osc.node);
    // Perifocal to TEME.
    const double r11 = co * cw - so * sw * cos_i, r12 = -co * sw - so * cw * cos_i;
    const double r21 = so * cw + co * sw * cos_i, r22 = -so * sw + co * cw * cos_i;
    const double r31 = sw * sin_i, r32 = cw * sin_i;
    gp::TemeState out{{r11 * xp + r12 * yp, r21 * xp + r22 * yp, r31 * xp + r32 * yp},
                  {r11 * vxp + r12 * vyp, r21 * vxp + r22 * vyp, r31 * vxp + r32 * vyp}};
    // Only the first component of each vector is checked for finiteness.
    if (!std::isfinite(out.position[0]) || !std::isfinite(out.velocity[0])) return fail("produced a non-finite state");
    return out;
}

std::expected<elements::CartesianState, PropagationError> PPT3::get_state_at_epoch(const time::ModifiedJulianDate& epoch) const {
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) {
        return std::unexpected(
            PropagationError::with_text(PropagationErrorKind::InvalidPPT3State,
                                        "failed to convert the target epoch to UTC: " + utc.error().message()));
    }
    // A fresh cache makes each call integrate resonance from epoch, so results do not depend on
    // earlier calls.
    PPT3ResonanceCache cache;
    // The offset from the element-set epoch is taken in UTC minutes; the result keeps the caller's
    // epoch and time system.
    auto state = propagate(utc->sub(epoch_)->in_minutes(), cache);
    if (!state) return std::unexpected(std::move(state.error()));
    return teme_state(epoch, *state);
}

std::expected<std::vector<elements::CartesianState>, PropagationError> PPT3::get_states_at_epochs(
    std::span<const time::ModifiedJulianDate> epochs) const {
    // Each produced callable only calls get_state_at_epoch, which uses no shared mutable state, so
    // epochs can be evaluated in any order.
    return detail::sweep_epochs(epochs, [this] {
        return [this](const time::ModifiedJulianDate& epoch) { return get_state_at_epoch(epoch); };
    });
}

}  // namespace tarvelo::propagation
