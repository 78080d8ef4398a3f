// One time step of the GP model (the published sgp4 routine, operation mode 'a').
#include <cmath>

#include "propagation/sgp4/deep_space.hpp"
#include "propagation/sgp4/gp_record.hpp"

namespace tarvelo::propagation::gp {
namespace {

// Stores the model's failure code in the record, as the published routine's error field does, and
// wraps that code's text in an InvalidSGP4State error.
std::unexpected<PropagationError> fail(GpRecord& rec, std::int32_t code) {
    rec.error = code;
    return std::unexpected(PropagationError::invalid_sgp4_state(std::string(code_text(code))));
}

}  // namespace

// Newton iteration from E = u for at most ten passes; each step is clamped to ±0.95 rad so that a
// poor first guess at high eccentricity cannot overshoot. If no pass converges, the last iterate
// is returned unchanged.
KeplerSolution solve_kepler_sgp4(double u, double axnl, double aynl) noexcept {
    double e = u;
    double sin_e = std::sin(e);
    double cos_e = std::cos(e);
    for (int pass = 0; pass < 10; ++pass) {
        double delta = (u - aynl * cos_e + axnl * sin_e - e) / (1.0 - axnl * cos_e - aynl * sin_e);
        if (std::fabs(delta) < 1.0e-12) {
            // On convergence, the final step is added to E, and the sine and cosine are advanced
            // to first order (sin(E + d) ≈ sin E + d cos E) instead of being evaluated again.
            return {e + delta, sin_e + delta * cos_e, cos_e - delta * sin_e};
        }
        // fmin returns its other argument when one is not-a-number, so a NaN step becomes 0.95.
        delta = std::fmax(-0.95, std::fmin(0.95, delta));
        e += delta;
        sin_e = std::sin(e);
        cos_e = std::cos(e);
    }
    return {e, sin_e, cos_e};
}

// The order is fixed: secular and drag terms, then dspace for deep-space records, mean-motion
// recovery, dpper, long-period terms, Kepler's equation, short-period terms and orientation. Each
// later phase reads the mean elements the earlier ones leave in m and p.
std::expected<TemeState, PropagationError> propagate(GpRecord& rec, double tsince) {
    constexpr double x2o3 = 2.0 / 3.0;
    constexpr double temp4 = 1.5e-12;
    // Converts the model's canonical velocity to km/s: radius times xke gives km per minute, and
    // dividing by 60 gives per second.
    const double vkmpersec = rec.radiusearthkm * rec.xke_ / 60.0;

    rec.t = tsince;
    // Cleared on each call, so a failure from an earlier epoch does not carry over to this one.
    rec.error = 0;
    const double t = tsince;

    // Secular gravity and atmospheric drag.
    const double xmdf = rec.mo + rec.mdot * t;
    const double argpdf = rec.argpo + rec.argpdot * t;
    const double nodedf = rec.nodeo + rec.nodedot * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + rec.nodecf * t2;
    double tempa = 1.0 - rec.cc1 * t;
    double tempe = rec.bstar * rec.cc4 * t;
    double templ = rec.t2cof * t2;
    // With isimp equal to 1, only the terms above apply; otherwise the higher-order drag
    // corrections in t³ and t⁴ are added, and mean anomaly and perigee are shifted by equal and
    // opposite amounts.
    if (rec.isimp != 1) {
        const double delomg = rec.omgcof * t;
        const double delmtemp = 1.0 + rec.eta * std::cos(xmdf);
        const double delm = rec.xmcof * (delmtemp * delmtemp * delmtemp - rec.delmo);
        const double temp = delomg + delm;
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - rec.d2 * t2 - rec.d3 * t3 - rec.d4 * t4;
        tempe = tempe + rec.bstar * rec.cc5 * (std::sin(mm) - rec.sinmao);
        templ = templ + rec.t3cof * t3 + t4 * (rec.t4cof + t * rec.t5cof);
    }

    detail::MeanState m{rec.ecco, argpm, rec.inclo, mm, rec.no_unkozai, nodem};
    if (rec.method == 'd') detail::dspace(rec, t, m);

    // Checked before the power below, where a non-positive nm would give a non-finite or complex
    // semi-major axis.
    if (m.nm <= 0.0) return fail(rec, 2);
    // Kepler's third law in canonical units, a = (xke/n)^(2/3), shrunk by tempa² for drag decay.
    // The mean motion is then recomputed from the decayed axis.
    double am = std::pow(rec.xke_ / m.nm, x2o3) * tempa * tempa;
    m.nm = rec.xke_ / std::pow(am, 1.5);
    m.em = m.em - tempe;
    // Slightly negative values down to -0.001 pass and are raised to 1e-6 on the next line. For
    // example, em = -0.0005 becomes 1e-6, while em = -0.002 fails with code 1.
    if (m.em >= 1.0 || m.em < -0.001) return fail(rec, 1);
    if (m.em < 1.0e-6) m.em = 1.0e-6;
    m.mm = m.mm + rec.no_unkozai * templ;
    // The mean longitude is wrapped as a whole, and the mean anomaly is recovered from it, so the
    // three angles stay consistent after each is reduced.
    double xlm = m.mm + m.argpm + m.nodem;
    m.nodem = reduce_angle(m.nodem);
    m.argpm = reduce_angle(m.argpm);
    xlm = reduce_angle(xlm);
    m.mm = reduce_angle(xlm - m.argpm - m.nodem);

    rec.am = am;
    rec.em = m.em;
    rec.im = m.inclm;
    rec.Om = m.nodem;
    rec.om = m.argpm;
    rec.mm = m.mm;
    rec.nm = m.nm;

    // Luni-solar periodics.
    detail::PerturbedElements p{m.em, m.inclm, m.nodem, m.argpm, m.mm};
    // For near-earth records, these are the mean inclination's values; the deep-space branch
    // replaces them with those of the perturbed inclination.
    double sinip = std::sin(m.inclm);
    double cosip = std::cos(m.inclm);
    if (rec.method == 'd') {
        detail::dpper(rec, t, p);
        // A negative perturbed inclination describes the same orbit once its sign is flipped, the
        // node is moved by π and perigee by -π.
        if (p.inclp < 0.0) {
            p.inclp = -p.inclp;
            p.nodep = p.nodep + constants::PI;
            p.argpp = p.argpp - constants::PI;
        }
        if (p.ep < 0.0 || p.ep > 1.0) {
            return fail(rec, 3);
        }
        // Long-period coefficients of the perturbed inclination.
        sinip = std::sin(p.inclp);
        cosip = std::cos(p.inclp);
        rec.aycof = -0.5 * rec.j3oj2_ * sinip;
        // Near an inclination of 180°, 1 + cos i approaches zero; the denominator is then held at
        // 1.5e-12 to keep xlcof finite.
        const double den = std::fabs(cosip + 1.0) > temp4 ? 1.0 + cosip : temp4;
        rec.xlcof = -0.25 * rec.j3oj2_ * sinip * (3.0 + 5.0 * cosip) / den;
    }

    // Long-period periodics.
    const double axnl = p.ep * std::cos(p.argpp);
    // 1 / (a(1 - e²)) is 1/p, which scales the J3 long-period terms in aynl and xl.
    double temp = 1.0 / (am * (1.0 - p.ep * p.ep));
    const double aynl = p.ep * std::sin(p.argpp) + temp * rec.aycof;
    const double xl = p.mp + p.argpp + p.nodep + temp * rec.xlcof * axnl;

    // Kepler's equation.
    const double u = reduce_angle(xl - p.nodep);
    const KeplerSolution k = solve_kepler_sgp4(u, axnl, aynl);
    const double sineo1 = k.sin_e;
    const double coseo1 = k.cos_e;

    // Short-period preliminary quantities.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // A negative semilatus rectum would make sqrt(pl) below not-a-number.
    if (pl < 0.0) return fail(rec, 4);

    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * rec.j2_ * temp;
    const double temp2 = temp1 * temp;

    // Short-period periodics.
    if (rec.method == 'd') {
        const double cosisq = cosip * cosip;
        rec.con41 = 3.0 * cosisq - 1.0;
        rec.x1mth2 = 1.0 - cosisq;
        rec.x7thm1 = 7.0 * cosisq - 1.0;
    }
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * rec.con41) + 0.5 * temp1 * rec.x1mth2 * cos2u;
    su = su - 0.25 * temp2 * rec.x7thm1 * sin2u;
    const double xnode = p.nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = p.inclp + 1.5 * temp2 * cosip * sinip * cos2u;
    const double mvt = rdotl - m.nm * temp1 * rec.x1mth2 * sin2u / rec.xke_;
    const double rvdot = rvdotl + m.nm * temp1 * (rec.x1mth2 * cos2u + 1.5 * rec.con41) / rec.xke_;

    // mrt is in Earth radii, so a value below 1 places the satellite inside the Earth (code 6).
    if (mrt < 1.0) {
        rec.error = 6;
        return std::unexpected(decayed_error());
    }

    // Orientation vectors.
    const double sinsu = std::sin(su);
    const double cossu = std::cos(su);
    const double snod = std::sin(xnode);
    const double cnod = std::cos(xnode);
    const double sini = std::sin(xinc);
    const double cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    TemeState out;
    out.position[0] = mrt * ux * rec.radiusearthkm;
    out.velocity[0] = (mvt * ux + rvdot * vx) * vkmpersec;
    // Only the x components are tested; a non-finite result there is reported with code 7's text.
    if (!std::isfinite(out.position[0]) || !std::isfinite(out.velocity[0])) {
        return std::unexpected(PropagationError::invalid_sgp4_state(std::string(code_text(7))));
    }
    out.position[1] = mrt * uy * rec.radiusearthkm;
    out.position[2] = mrt * uz * rec.radiusearthkm;
    out.velocity[1] = (mvt * uy + rvdot * vy) * vkmpersec;
    out.velocity[2] = (mvt * uz + rvdot * vz) * vkmpersec;
    return out;
}

}  // namespace tarvelo::propagation::gp
