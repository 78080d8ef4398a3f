/*
 * Solar radiation pressure for the XP mean elements. sun_terms combines the Sun longitude and
 * obliquity from rp_terms slots 10 and 11 with node, perigee and inclination into four terms r0 to
 * r3. radper turns them into corrections at one eccentric anomaly. rpdotz first finds where the
 * orbit crosses a cylindrical Earth shadow by solving a quartic in cos(nu), then polishes and
 * filters the candidate roots and keeps one entry and one exit. It then integrates the rates in
 * closed form over eccentric anomaly from exit to entry, or over a whole turn when no pair is
 * found.
 */
#include "propagation/xp/rp.hpp"

#include <cmath>
#include <optional>

#include "propagation/xp/xp_elements.hpp"

namespace tarvelo::propagation::xp {
namespace {

constexpr const char* rp_trace_target = "tarvelo::propagation::xp::rp";

// Radiation-pressure acceleration in ER/min^2 at the Sun distance of rp_terms[9] (AU^2).
double rp_acceleration(double rp_coeff, std::span<const double> rp_terms) noexcept {
    // The acceleration varies as 1/rp_terms[9], the squared Sun distance, so doubling that
    // distance quarters it. It grows linearly with rp_coeff, and every rate below is proportional
    // to it.
    return rp_coeff * 4.5e-6 * 3600.0 / (6378136.3 * rp_terms[9]);
}

// The four real roots of c4 x^4 + ... + c0 by Ferrari's method; 999 marks a missing root.
std::array<double, 4> quartic_roots(double c4, double c3, double c2, double c1, double c0) noexcept {
    // Every slot starts at the 999 marker, so each early return reports no real roots; callers
    // test roots[k] < 900 before using one.
    std::array<double, 4> x{999.0, 999.0, 999.0, 999.0};
    // A leading coefficient below the smallest normalised double is not divided by, and the
    // quartic is reported as rootless.
    if (std::fabs(c4) < 2.2250738585072014e-308) return x;
    // Dividing by c4 normalises the polynomial, and x = y - s with s = b/4 removes the cubic term,
    // leaving y^4 + p y^2 + qq y + r. Every root is shifted back by -s at the end.
    const double b = c3 / c4, s = b / 4.0, q = c2 / c4;
    const double p = q - 3.0 * s * b + 6.0 * s * s;
    const double qq = 3.0 * b * s * s - 4.0 * s * s * s - 2.0 * q * s + c1 / c4;
    const double r = s * s * s * s - b * s * s * s + q * s * s - (c1 / c4) * s + c0 / c4;
    // p3 and q3 are the coefficients of the resolvent cubic and h is its discriminant; the sign of
    // h picks one of the three branches below.
    const double p3 = (3.0 * (p * p - 4.0 * r) - 4.0 * p * p) / 3.0;
    const double q3 = (16.0 * p * p * p - 18.0 * p * (p * p - 4.0 * r) - 27.0 * qq * qq) / 27.0;
    const double h = p3 * p3 * p3 / 27.0 + q3 * q3 / 4.0;
    double t1 = 0.0, t2 = 0.0, t3 = 0.0;
    // For positive h, Cardano's formula gives the single real resolvent root; t2 and t3 stay 0 and
    // only compete for the maximum below.
    if (h > 0.0) {
        t1 = std::cbrt(std::sqrt(h) - q3 / 2.0) + std::cbrt(-q3 / 2.0 - std::sqrt(h));
    } else if (zero_exponent(h)) {
        t1 = 2.0 * std::cbrt(-q3 / 2.0);
        t2 = t3 = std::cbrt(q3 / 2.0);
    } else if (h < 0.0) {
        // For negative h, the trigonometric form gives three real roots whose phases are 2*pi/3
        // apart.
        const double rho = 2.0 * std::sqrt(-p3 / 3.0);
        const double k = q3 / (2.0 * std::sqrt(-p3 * p3 * p3 / 27.0));
        const double phi = std::atan2(std::sqrt(1.0 - k * k), -k) / 3.0;
        t1 = rho * std::cos(phi);
        t2 = rho * std::cos(phi + 2.0943951023931953);
        t3 = rho * std::cos(phi + 4.1887902047863905);
    }
    // The largest resolvent root, shifted back, gives z, which splits the depressed quartic into
    // two quadratics. A negative z leaves all four slots at 999.
    const double z = std::fmax(t1, std::fmax(t2, t3)) - 2.0 * p / 3.0;
    if (z < 0.0) return x;
    const double w = std::sqrt(z);
    // Each quadratic yields its two roots only when d1 or d2 is non-negative. One pair can be real
    // while the other stays at 999.
    const double d1 = z - 2.0 * (p + z - qq / w);
    if (d1 >= 0.0) {
        x[0] = (std::sqrt(d1) - w) / 2.0 - s;
        x[1] = (-w - std::sqrt(d1)) / 2.0 - s;
    }
    const double d2 = z - 2.0 * (p + z + qq / w);
    if (d2 >= 0.0) {
        x[2] = (w + std::sqrt(d2)) / 2.0 - s;
        x[3] = (w - std::sqrt(d2)) / 2.0 - s;
    }
    return x;
}

// A root of the quartic in cos(nu) near cos(nu) = +-1 (the shadow crossed near perigee or
// apogee) gives nu with an error of about the rounding over sin(nu): around nu = 1e-4 that
// alone moves the residual across the 1e-12 test, so which way a genuine crossing is judged
// would rest on the last bits of sqrt and cbrt (and differ between CPU and GPU). A candidate
// that misses the test by a small residual takes one Newton step on S(nu) first; a spurious
// root of the squared quartic leaves a residual of order one and is not moved.
std::optional<double> shadow_polish_step(double residual, double slope) noexcept {
    // The negated tests also refuse a NaN residual. Example: residual 1e-9 with slope 1e-3 gives a
    // step of 1e-6, which is accepted. Residual 1e-5 with slope 1e-2 gives 1e-3, which is over the
    // 1e-4 limit and refused.
    if (!(std::fabs(residual) - 1e-13 >= 1e-12) || !(std::fabs(residual) < 1e-6)) return std::nullopt;
    const double step = residual / slope;
    if (!(std::fabs(step) <= 1e-4)) return std::nullopt;
    return step;
}

double eccentric_from_true(double nu, double e) noexcept {
    // Uses tan(E/2) = sqrt((1-e)/(1+e)) tan(nu/2), reduced with mod2pi so that entry and exit can
    // be ordered on one turn.
    return mod2pi(2.0 * std::atan(std::sqrt((1.0 - e) / (1.0 + e)) * std::tan(nu / 2.0)));
}

// getrpterms from the angles of the node and the argument of perigee.
std::array<double, 4> sun_terms(double cos_i, double sin_i, const Angle& an, const Angle& aw,
                                std::span<const double> rp_terms) noexcept {
    const double lambda = mod2pi(rp_terms[10]);
    const double eps = rp_terms[11];
    const double c = cos_i * 0.5 + 0.5, s = 0.5 - cos_i * 0.5;  // cos^2(i/2), sin^2(i/2)
    const double ce = std::cos(eps), se = std::sin(eps);
    const double cp = (1.0 + ce) * 0.5, sp = (1.0 - ce) * 0.5;
    const Angle al = angle(lambda);
    // The sums and differences of the Sun longitude with perigee and node come from Angle
    // arithmetic, so no further sin or cos calls are needed for them.
    const Angle a = al - aw, am = a - an, ap = a + an;
    const Angle b = al + aw, bm = b - an, bp = b + an;
    const double ca = a.c, sa = a.s, cam = am.c, sam = am.s, cap = ap.c, sap = ap.s, cb = b.c, sb = b.s;
    const double cbm = bm.c, sbm = bm.s, cbp = bp.c, sbp = bp.s;
    const double r0 = c * cp * cam + s * sp * cap + 0.5 * sin_i * se * (ca - cb) + s * cp * cbm + c * sp * cbp;
    const double r1 = c * cp * sam + s * sp * sap + 0.5 * sin_i * se * (sa + sb) - s * cp * sbm - c * sp * sbp;
    const double r2 = 0.5 * (sin_i * cp * (cam - cbm) + sin_i * sp * (cbp - cap) + cos_i * se * (cb - ca));
    const double r3 = 0.5 * (sin_i * cp * (sam + sbm) - sin_i * sp * (sbp + sap) - cos_i * se * (sb + sa));
    return {r0, r1, r2, r3};
}

}  // namespace

std::array<double, 4> getrpterms(std::span<const double> kep, std::span<const double> rp_terms, double cos_i,
                                 double sin_i) noexcept {
    // The node comes from kep[4] and the argument of perigee from kep[5]; the inclination arrives
    // already as its cosine and sine.
    return sun_terms(cos_i, sin_i, angle(kep[4]), angle(kep[5]), rp_terms);
}

std::array<double, 6> radper(std::span<const double> kep, double n, std::span<const double> rp_terms,
                             double rp_coeff, double big_e) noexcept {
    require(kep.size() >= 6, "radper requires kep.len() >= 6");
    // Builds the periodic angles from kep and the given eccentric anomaly, then hands over to the
    // overload below.
    return radper(kep, periodic_angles(kep, big_e), n, rp_terms, rp_coeff);
}

std::array<double, 6> radper(std::span<const double> kep, const PeriodicAngles& angles, double n,
                             std::span<const double> rp_terms, double rp_coeff) noexcept {
    require(kep.size() >= 6, "radper requires kep.len() >= 6");
    require(rp_terms.size() >= 12, "radper requires rp_terms.len() >= 12");
    const double a = kep[0], e = kep[1];
    const double ci = angles.inclination.c, si = angles.inclination.s;
    const double eta = std::sqrt(1.0 - e * e);
    const auto [r0, r1, r2, r3] = sun_terms(ci, si, angles.node, angles.perigee, rp_terms);
    const double f = rp_acceleration(rp_coeff, rp_terms);
    const double i_term = a * n * n;
    // f / (a n^2) expresses the acceleration in units of a n^2; j and m0 scale it by 1/eta and by
    // eta.
    const double j = f / (i_term * eta);
    const double m0 = f * eta / i_term;
    const Angle ae = angles.anomaly, a2e = ae + ae;
    const double se = ae.s, ce = ae.c, s2e = a2e.s, c2e = a2e.c;
    const double g = se * (1.0 - e * e / 2.0) - (e / 4.0) * s2e;
    const double k = (e / 4.0) * c2e - ce;
    const double nn = (e / 2.0) * se;
    const double li = j * (g * r2 + k * eta * r3);
    const double ln = j * (g * r3 - eta * r2 * k);
    const double o = m0 * (r0 * (nn - 0.25 * s2e) + (0.25 * c2e - e * ce) * r1 / eta);
    const double dl = li * si / (1.0 + ci) + (r0 * g + k * eta * r1) * 5.0 * f / i_term + e * o / (1.0 + eta);
    const double dn = (3.0 * f / (n * a)) * (r0 * ce + eta * r1 * se);
    const double so = angles.node.s, co = angles.node.c;
    // The chi and psi rates rotate li and ln by the node angle and divide by 1 + cos i.
    const double dchi = (so * ln + co * li) / (1.0 + ci);
    const double dpsi = (co * ln - so * li) / (1.0 + ci);
    const double m2 = m0 * (r1 * (0.25 * s2e - nn) + 0.25 * c2e * r0);
    const double g2 = (si / (1.0 + ci)) * e * li + o;
    const double cw = angles.longitude.c, sw = angles.longitude.s;
    const double daf = -(m2 * cw + sw * g2);
    const double dag = -m2 * sw + cw * g2;
    return {dl, dn, dchi, dpsi, daf, dag};
}

ContributionVector rpdotz(std::span<const double> kep, std::span<const double> rp_terms,
                          std::span<const double> sun_dir, double rp_coeff) noexcept {
    require(kep.size() >= 6, "rpdotz requires kep.len() >= 6");
    require(rp_terms.size() >= 12, "rpdotz requires rp_terms.len() >= 12");
    require(sun_dir.size() >= 3, "rpdotz requires sun_dir.len() >= 3");
    const double a = kep[0], e = kep[1], inc = kep[2], node = kep[4], w = kep[5];
    const double ci = std::cos(inc), si = std::sin(inc), co = std::cos(node), so = std::sin(node);
    const double cw = std::cos(w), sw = std::sin(w);
    const double sx = rp_terms[5], sy = rp_terms[6], sz = rp_terms[7];
    const double p = a * (1.0 - e * e);
    // b1 and b2 are the Sun direction in rp_terms[5..7] dotted with the perigee unit vector P and
    // with Q, the in-plane vector at right angles to it.
    const double b1 = sx * (cw * co - ci * sw * so) + sy * (cw * so + ci * sw * co) + sz * sw * si;
    const double b2 = sx * (-cw * so * ci - sw * co) + sy * (cw * co * ci - sw * so) + sz * cw * si;

    // Shadow entry and exit: roots of the squared cylinder condition as a quartic in cos(nu).
    const double u = 1.0 / (p * p), big_a = b2 * b2, big_b = b1 * b1, g = 1.0 - big_a, d = big_a - big_b;
    const double e2 = e * e;
    const double c4 = e2 * e2 * u * u - 2.0 * u * d * e2 + (big_a + big_b) * (big_a + big_b);
    const double c3 = 4.0 * u * u * e2 * e - 4.0 * u * d * e;
    const double c2 = 6.0 * u * u * e2 - 2.0 * u * d - 2.0 * u * e2 * g + 2.0 * g * d - 4.0 * big_a * big_b;
    const double c1 = 4.0 * u * u * e - 4.0 * u * g * e;
    const double c0 = u * u - 2.0 * u * g + g * g;
    const auto roots = quartic_roots(c4, c3, c2, c1, c0);
    std::array<double, 8> cand{};
    // acos returns nu only in [0, pi], so each real root yields both nu and 2*pi - nu; a missing
    // root fills both slots with 999.
    for (int k = 0; k < 4; ++k) {
        if (roots[k] < 900.0) {
            const double nu = mod2pi(std::acos(roots[k]));
            cand[k] = nu;
            cand[k + 4] = mod2pi(TWO_PI - nu);
        } else {
            cand[k] = cand[k + 4] = 999.0;
        }
    }
    // Marks: candidates on the night side of the cylinder's surface.
    const double p2 = p * p;
    std::array<double, 8> fs{}, ds{}, residuals{};
    std::array<int, 8> marks{};
    const auto surface = [&](std::size_t k) {
        const double cn = std::cos(cand[k]), sn = std::sin(cand[k]);
        // ds is the Sun component of the unit radius, fs is the derivative of the residual with
        // respect to nu, and residuals is the cylinder equation, which is zero on the surface.
        ds[k] = std::fma(b1, cn, b2 * sn);
        fs[k] = 2.0 * ds[k] * p2 * (b2 * cn - b1 * sn) - 2.0 * (1.0 + e * cn) * e * sn;
        residuals[k] = std::fma(ds[k] * ds[k], p2, (1.0 + e * cn) * (1.0 + e * cn)) - p2;
    };
    for (std::size_t k = 0; k < 8; ++k) {
        const double nu = cand[k];
        if (!std::isfinite(nu) || std::fabs(nu) >= 900.0) continue;
        surface(k);
        if (const auto step = shadow_polish_step(residuals[k], fs[k])) {
            cand[k] = mod2pi(nu - *step);
            surface(k);
        }
        // A mark needs ds < 0, the point behind the Earth as seen from the Sun, and a residual
        // within 1e-12 after the 1e-13 margin. Roots on the sunlit side also satisfy the squared
        // equation and are dropped here.
        marks[k] = ds[k] < 0.0 && std::fabs(residuals[k]) - 1e-13 < 1e-12;
    }
    if (log::enabled(log::Level::Trace)) {
        for (std::size_t k = 0; k < 8; ++k)
            TARVELO_XP_TRACE(rp_trace_target, "xp_shadow_cand idx={} cand={:.17f} f={:.17f} d14r={:.17f} residual={:.17f} mark={}",
                          k, cand[k], fs[k], ds[k], residuals[k], marks[k]);
        TARVELO_XP_TRACE(rp_trace_target, "xp_shadow_pre kep={} sun={} cand={} marks=[{},{},{},{},{},{},{},{}]",
                      trace_list(kep.first(6), 17), trace_list(std::span<const double>(&rp_terms[5], 3), 17),
                      trace_list(cand, 17), marks[0], marks[1], marks[2], marks[3], marks[4], marks[5], marks[6],
                      marks[7]);
    }
    // Entry (S rising) and exit; a later candidate of a kind replaces an earlier one.
    double nu_in = 0.0, nu_out = 0.0;
    bool have_in = false, have_out = false;
    // A rising residual (fs > 0) means the orbit enters the cylinder. The loop stops as soon as
    // both an entry and an exit are held.
    for (std::size_t k = 0; k < 8 && !(have_in && have_out); ++k) {
        if (!marks[k]) continue;
        if (fs[k] > 0.0) {
            nu_in = cand[k];
            have_in = true;
        } else {
            nu_out = cand[k];
            have_out = true;
        }
    }
    double e_in = 0.0, e_out = 0.0;
    // Without both crossings, e_in and e_out stay 0, so delta is 0 and the whole-orbit branch
    // runs.
    if (have_in && have_out) {
        e_in = eccentric_from_true(nu_in, e);
        e_out = eccentric_from_true(nu_out, e);
        TARVELO_XP_TRACE(rp_trace_target, "xp_shadow_out out=[{:.17f},{:.17f}] d0={:.17f} d14={:.17f} e={:.17f}", e_in, e_out,
                      nu_in, nu_out, e);
    } else {
        TARVELO_XP_TRACE(rp_trace_target, "xp_shadow_out out=[0.0,0.0] pc=0x160a8 w0={} w1={}", have_in ? 1 : 0,
                      have_out ? 1 : 0);
    }
    const double e1 = e_out;
    // The sunlit arc runs from the exit e1 to the entry, and an entry before the exit is moved on
    // by a turn. Example: exit 1.0 and entry 0.5 give e2a of about 6.783 and delta of about 5.783
    // rad.
    const double e2a = e_in < e_out ? e_in + TWO_PI : e_in;
    const double delta = e2a - e1;
    // mod2pi folds a delta of 0 and a delta of a full turn together, so both use the closed-form
    // whole-orbit rates.
    const bool small_interval = mod2pi(std::fabs(delta)) < 1e-12;
    TARVELO_XP_TRACE(rp_trace_target, "xp_rpdotz_branch_pre kep={} sh=[{:.17f},{:.17f}] dvar32={:.17f} dvar13={:.17f}",
                  trace_list(kep.first(6), 17), e_in, e_out, delta, mod2pi(std::fabs(delta)));

    const double eta = std::sqrt(1.0 - e2);
    const double n = EGM96_XKE / (a * std::sqrt(a));
    const auto [r0, r1, r2, r3] = getrpterms(kep, rp_terms, ci, si);
    const double kk = si / (1.0 + ci);
    const double f = rp_acceleration(rp_coeff, rp_terms);
    double aw, edot, x, y, bl, ndot;
    if (small_interval) {
        TARVELO_XP_TRACE(rp_trace_target, "xp_rpdotz_branch took=small_interval");
        // Over a full turn the integrals reduce to these constant terms, and ndot is 0.
        const double h1 = 1.5 * eta * f / (n * a), h2 = 1.5 * e * f / (n * a * eta);
        aw = h1 * r0;
        edot = -h1 * r1;
        x = -h2 * r2;
        y = -h2 * r3;
        bl = -4.5 * e * f * r0 / (n * a);
        ndot = 0.0;
    } else {
        TARVELO_XP_TRACE(rp_trace_target, "xp_rpdotz_branch took=regular");
        // The differences of cos and sin of E and 2E between the arc's ends are the integrals over
        // E, scaled by 1/t with t = 2 pi n a.
        const double dc = std::cos(e2a) - std::cos(e1), ds = std::sin(e2a) - std::sin(e1);
        const double dc2 = std::cos(2.0 * e2a) - std::cos(2.0 * e1), ds2 = std::sin(2.0 * e2a) - std::sin(2.0 * e1);
        const double t = TWO_PI * n * a;
        const double f1 = f / t, f2 = f / (t * eta), f3 = f * eta / t;
        const double uu = (e / 4.0) * dc2 - dc;
        const double vv = ds * (1.0 + e2) - 1.5 * e * delta - (e / 4.0) * ds2;
        x = f1 * r3 * uu + f2 * r2 * vv;
        y = f2 * r3 * vv - f1 * r2 * uu;
        bl = f1 * r0 * (ds * (2.0 * e2 + 5.0) - 4.5 * e * delta - 1.25 * e * ds2) -
             (dc - (e / 4.0) * dc2) * (5.0 * eta / t) * f * r1;
        aw = (0.25 * dc2 - e * dc) * f1 * r1 + (1.5 * delta - e * ds - 0.25 * ds2) * f3 * r0;
        edot = -f3 * r1 * (0.25 * ds2 + 1.5 * delta - 2.0 * e * ds) - (eta / (8.0 * PI * n * a)) * f * r0 * dc2;
        ndot = (eta * r1 * ds + r0 * dc) * (1.5 / (a * PI)) * f;
    }
    // c joins aw with the term kk e x. af' and ag' rotate (edot, c) by node + w, and edot is also
    // returned in the seventh slot.
    const double c = aw + kk * e * x;
    const double cwo = std::cos(node + w), swo = std::sin(node + w);
    return {aw * e / (1.0 + eta) + bl + kk * x,
            ndot,
            (x * co + y * so) / (1.0 + ci),
            (y * co - x * so) / (1.0 + ci),
            edot * cwo - c * swo,
            c * cwo + edot * swo,
            edot};
}

}  // namespace tarvelo::propagation::xp
