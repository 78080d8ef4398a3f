/*
 * Computes the Sun's and Moon's effect on the XP mean elements in three forms that share one body
 * geometry. ls_params turns the element angles and the luni-solar data (ls[1..3] Moon unit vector,
 * ls[4] Moon distance, ls[5..7] Sun unit vector, ls[8] Sun distance) into a strength pair per body
 * and each body's direction cosines against the perifocal frame. pert3 and perod3_terms use these
 * for averaged rates and periodic corrections, and lsdotz and lsper add the two bodies. lsrate
 * instead feeds the third-body acceleration at the current position through Gauss's equations.
 * Spans are length-checked with require before they are indexed.
 */
#include "propagation/xp/ls_rp.hpp"

#include <cmath>

#include "propagation/xp/xp_elements.hpp"

namespace tarvelo::propagation::xp {
namespace {

// ls_params scales these masses by n for the averaged terms, and lsrate multiplies them by
// EGM96_XKE squared for its accelerations.
constexpr double SUN_MASS = 332946.038;   // Earth masses
constexpr double MOON_MASS = 0.012300034;

// Perifocal unit vectors: p toward perigee, q a quarter turn ahead in the orbit plane, w along the
// orbit normal.
struct Frame {
    double p[3], q[3], w[3];
};

// Sines and cosines of the inclination, node and argument of perigee.
struct AngleTrig {
    double ci, si, co, so, cw, sw;
};

// The second overload reads the same six quantities from PeriodicAngles the caller already has, so
// lsper makes no further sin or cos calls.
AngleTrig angle_trig(std::span<const double> kep) noexcept {
    return {std::cos(kep[2]), std::sin(kep[2]), std::cos(kep[4]), std::sin(kep[4]), std::cos(kep[5]), std::sin(kep[5])};
}

AngleTrig angle_trig(const PeriodicAngles& a) noexcept {
    return {a.inclination.c, a.inclination.s, a.node.c, a.node.s, a.perigee.c, a.perigee.s};
}

// Rotation by node, inclination and argument of perigee; with i = Omega = omega = 0 it gives p =
// x, q = y and w = z.
Frame perifocal(const AngleTrig& t) noexcept {
    const double ci = t.ci, si = t.si, co = t.co, so = t.so, cw = t.cw, sw = t.sw;
    return {{co * cw - so * ci * sw, so * cw + co * ci * sw, si * sw},
            {-co * sw - so * ci * cw, -so * sw + co * ci * cw, si * cw},
            {so * si, -co * si, ci}};
}

double dot(const double* a, const double* b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// ss = n * SUN_MASS * (a/rs)^3 is the quadrupole strength and ss * a/rs the octupole one, an order
// higher in a/r; the Moon is treated the same way. For example a = 1.5 and rm = 60 give arm =
// 0.025 and arm^3 = 1.5625e-5. The dot products are the cosines between each body's unit vector
// and p, q and w, returned in LsParams order.
LsParams ls_params(std::span<const double> kep, const AngleTrig& trig, std::span<const double> ls, double n) noexcept {
    require(ls.size() >= 9, "getlsparams requires moon_frame.len() >= 9");
    const double a = kep[0];
    const Frame f = perifocal(trig);
    const double moon[3] = {ls[1], ls[2], ls[3]}, sun[3] = {ls[5], ls[6], ls[7]};
    const double ars = a / ls[8], arm = a / ls[4];
    const double ss = n * SUN_MASS * ars * ars * ars, sm = n * MOON_MASS * arm * arm * arm;
    return {ss, ss * ars, dot(f.p, sun), dot(f.q, sun), dot(f.w, sun),
            dot(f.p, moon), dot(f.q, moon), dot(f.w, moon), sm, sm * arm};
}

}  // namespace

// Public form that checks kep and takes the angle sines and cosines from kep itself.
LsParams getlsparams(std::span<const double> kep, std::span<const double> ls, double n) noexcept {
    require(kep.size() >= 6, "getlsparams requires kep.len() >= 6");
    return ls_params(kep, angle_trig(kep), ls, n);
}

// Averaged rates for one body, with direction cosines a_, b_, c_ against p, q, w and strengths k2
// (quadrupole) and k3 (octupole). Slot 0 is always zero, so the averaged terms never change the
// mean motion. cc in slot 4 comes back into slots 3 and 5 through si/(1+ci) = tan(i/2), the same
// pattern as in lsrate, so nothing divides by sin i. beta is real only for e below 1.
RateSextet pert3(std::span<const double> kep, double a_, double b_, double c_, double k2, double k3) noexcept {
    require(kep.size() >= 6, "pert3 requires kep.len() >= 6");
    const double e = kep[1], inc = kep[2], w = kep[5];
    const double e2 = e * e, q = 1.0 - e2, beta = std::sqrt(q);
    const double sw = std::sin(w), cw = std::cos(w), si = std::sin(inc), ci = std::cos(inc);
    const double h = k3 * (0.9375 * e / beta) * c_;
    const double b = 1.5 * k2 / beta * c_;
    const double o = 4.0 * e2 + 1.0;
    const double t = 10.0 * q * a_ * b_;
    const double v = 5.0 * b_ * b_;
    const double x = 5.0 * (4.0 * e2 + 3.0) * a_ * a_;
    const double y = 4.0 + 3.0 * e2;
    const double d = 0.9375 * k3 * beta;
    const double cc = (o * sw * a_ + q * cw * b_) * b - h * (x * sw + cw * t + sw * q * v - sw * y);
    const double r1 = -7.5 * e * beta * k2 * a_ * b_ - (y - 5.0 * a_ * a_ * (6.0 * e2 + 1.0) - 5.0 * b_ * b_ * q) * b_ * d;
    const double r2 = (o * a_ * cw - q * sw * b_) * b + h * (cw * y + sw * t - cw * q * v - x * cw);
    const double vv = 1.5 * e * beta * k2 * (4.0 * a_ * a_ - b_ * b_ - 1.0) -
                      a_ * (5.0 * o * a_ * a_ + (1.0 - 3.0 * e2) * v - (9.0 * e2 + 4.0)) * d;
    const double r3 = vv + si * e * cc / (1.0 + ci);
    const double r5 = e * vv / (beta + 1.0) + 1.875 * e * k3 * a_ * (15.0 * b_ * b_ * q - 3.0 * y + x) -
                      3.0 * k2 * (o * a_ * a_ + b_ * b_ * q - (e2 + 2.0 / 3.0)) + cc * si / (1.0 + ci);
    return {0.0, r1, r2, r3, cc, r5};
}

RateSextet lsdotz(std::span<const double> kep, std::span<const double> ls, double n) noexcept {
    const LsParams p = getlsparams(kep, ls, n);
    const RateSextet sun = pert3(kep, p[2], p[3], p[4], p[0], p[1]);
    const RateSextet moon = pert3(kep, p[5], p[6], p[7], p[8], p[9]);
    RateSextet out;
    for (int k = 0; k < 6; ++k) out[k] = sun[k] + moon[k];
    return out;
}

RateSextet lsrate(std::span<const double> kep, std::span<const double> ls, double n) noexcept {
    require(kep.size() >= 6, "lsrate requires kep.len() >= 6");
    require(ls.size() >= 9, "lsrate requires ls_data.len() >= 9");
    const double a = kep[0], e = kep[1], inc = kep[2], node = kep[4], argp = kep[5];
    // Position and orbit frame from the elements. The frame comes straight from
    // (i, Omega, omega), so circular and equatorial orbits need no special branch.
    const double big_e = finde(kep).first;
    const double beta = std::sqrt(1.0 - e * e);
    const double ce = std::cos(big_e), se = std::sin(big_e);
    const double den = 1.0 - e * ce;
    // True anomaly from the eccentric anomaly: for e = 0.1 and E = pi/2, den = 1, sf = beta ≈
    // 0.995 and cf = -0.1.
    const double sf = beta * se / den, cf = (ce - e) / den;
    const double f = mod2pi(std::atan2(sf, cf));
    const double u = argp + f;
    // r = a(1 - e cos E) is the radius and p = a(1 - e^2) the semi-latus rectum; both appear in
    // Gauss's equations below.
    const double r = a * den;
    const double p = a * (1.0 - e * e);
    const double co = std::cos(node), so = std::sin(node), ci = std::cos(inc), si = std::sin(inc);
    const double cu = std::cos(u), su = std::sin(u);
    const double rhat[3] = {co * cu - so * ci * su, so * cu + co * ci * su, si * su};
    const double what[3] = {so * si, -co * si, ci};
    // shat = what × rhat is the in-plane direction at right angles to the radius, so (rhat, shat,
    // what) is a right-handed frame with rhat × shat = what.
    const double shat[3] = {what[1] * rhat[2] - what[2] * rhat[1], what[2] * rhat[0] - what[0] * rhat[2],
                            what[0] * rhat[1] - what[1] * rhat[0]};
    const double pos[3] = {r * rhat[0], r * rhat[1], r * rhat[2]};
    double acc[3] = {0.0, 0.0, 0.0};
    // Third-body acceleration per unit mu: the direct pull toward the body at dist along its unit
    // vector, minus the body's pull on the Earth's centre, which takes out the part that moves
    // both alike.
    const auto add_body = [&](double mu, double dist, double ux, double uy, double uz) {
        const double rb[3] = {dist * ux, dist * uy, dist * uz};
        const double d[3] = {rb[0] - pos[0], rb[1] - pos[1], rb[2] - pos[2]};
        const double dn = std::sqrt(dot(d, d)), rbn = std::sqrt(dot(rb, rb));
        const double d3 = dn * dn * dn, rb3 = rbn * rbn * rbn;
        for (int k = 0; k < 3; ++k) acc[k] += mu * (d[k] / d3 - rb[k] / rb3);
    };
    // The Sun uses ls[8] and ls[5..7] and the Moon uses ls[4] and ls[1..3], the same slots that
    // ls_params reads.
    add_body(SUN_MASS, ls[8], ls[5], ls[6], ls[7]);
    add_body(MOON_MASS, ls[4], ls[1], ls[2], ls[3]);
    const double ke2 = EGM96_XKE * EGM96_XKE;
    // fr, fs and fw are the radial, transverse and normal components of the summed acceleration,
    // scaled by ke squared.
    const double fr = ke2 * dot(acc, rhat), fs = ke2 * dot(acc, shat), fw = ke2 * dot(acc, what);
    // h = n a^2 beta is the specific angular momentum sqrt(mu p), since n^2 a^3 = mu.
    const double h = n * a * a * beta;
    const double adot = (2.0 / (n * beta)) * (e * sf * fr + (p / r) * fs);
    // Slot 0 is dn/dt, not da/dt: n varies as a^-3/2, so dn/n = -1.5 da/a.
    const double r0 = -1.5 * (n / a) * adot;
    const double r1 = (beta / (a * n)) * (sf * fr + ((e * r + (r + p) * cf) / p) * fs);
    // di/dt. r4 below is sin i times dOmega/dt, which stays finite at i = 0, and slots 3 and 5 get
    // the node term back through si/(1+ci).
    const double r2 = r * cu * fw / h;
    const double r4 = r * su * fw / h;
    // By Gauss's equations x is e(domega/dt + cos i dOmega/dt). Adding e si r4/(1+ci) = e(1 - cos
    // i) dOmega/dt makes r3 equal to e times the rate of omega + Omega.
    const double x = (beta / (a * n)) * ((r + p) * sf * fs / p - cf * fr);
    const double r3 = x + e * si * r4 / (1.0 + ci);
    const double r5 = e * x / (beta + 1.0) - 2.0 * r * fr / (a * a * n) + si * r4 / (1.0 + ci);
    return {r0, r1, r2, r3, r4, r5};
}

namespace {

// What perod3 needs of the elements and the phase alone; lsper computes it once for both bodies.
struct PerodTerms {
    double e, beta, sw, cw, h, s1, c1, s2, c2, s3, c3, s4, c4;
};

// h is si/(1+ci). s1..c4 are the sines and cosines of one to four times the phase, built by adding
// Angle values, so only the one sin/cos pair in phase is needed.
PerodTerms perod_terms(std::span<const double> kep, const AngleTrig& trig, const Angle& phase) noexcept {
    const double e = kep[1];
    const Angle p1 = phase, p2 = p1 + p1, p3 = p2 + p1, p4 = p2 + p2;
    return {e, std::sqrt(1.0 - e * e), trig.sw, trig.cw, trig.si / (1.0 + trig.ci), p1.s, p1.c, p2.s, p2.c,
            p3.s, p3.c, p4.s, p4.c};
}

// Periodic corrections for one body. The argument order is k2, k3, then the cosines, which is not
// pert3's order. kk2 and kk3 divide the strengths by n and so cancel the n that ls_params put in
// them. x7 and x11 use k2 and k3 unchanged, so p0, the mean-motion slot, keeps that factor of n.
RateSextet perod3_terms(const PerodTerms& pt, double k2, double k3, double a_, double b_, double c_,
                        double n) noexcept {
    const double e = pt.e, beta = pt.beta, sw = pt.sw, cw = pt.cw, h = pt.h;
    const double s1 = pt.s1, c1 = pt.c1, s2 = pt.s2, c2 = pt.c2, s3 = pt.s3, c3 = pt.c3, s4 = pt.s4, c4 = pt.c4;
    const double e2 = e * e, e4 = e2 * e2, q = 1.0 - e2;
    const double a2 = a_ * a_, b2 = b_ * b_;
    const double kk2 = k2 / n, kk3 = k3 / n;
    const double d = a2 - b2, p = 5.0 * b2 - 1.0, qq = 5.0 * b2 - 3.0;
    const double t1 = 5.0 * (a2 - 3.0 * b2), t2 = 5.0 * (3.0 * a2 - b2), t3 = 10.0 * a2 + 1.0 - 5.0 * b_;
    const double g = 5.0 * e * c1 - (e2 + 1.0) * c2 + (e / 3.0) * c3;
    const double l = 1.5 * kk3 * c_ / beta;

    const double x1 = ((5.25 * e2 + 0.75 + e4) * 5.0 * d + p * (5.25 * e2 + 1.0 + 0.75 * e4)) * s1 -
                      e2 * s1 * (0.625 * p * (3.0 * e2 + 4.0) + 3.125 * d * (4.0 * e2 + 3.0)) -
                      e * s2 * (0.25 * p * (4.0 * e2 + 3.0) + 1.25 * d * (3.0 * e2 + 4.0)) +
                      s3 * (5.0 * d * (3.0 * e2 + 1.0) + p * (3.0 * e2 + e4)) / 12.0 - (e / 32.0) * s4 * (5.0 * d + p * e2) +
                      2.5 * beta * a_ * b_ *
                          ((e2 + 2.5) * e * c2 - (6.0 * e2 + 1.0) * c1 - (2.0 * e2 + 1.0) * c3 / 3.0 + e * c4 / 8.0);
    const double x2 = (e * beta / 8.0) * c2 * ((2.0 * e2 + 3.0) * 5.0 * d + p * (e2 + 6.0)) -
                      (beta / 4.0) * c1 * ((2.0 * e2 + 1.0) * 5.0 * d + (3.0 * e2 + 4.0) * p) -
                      (beta / 12.0) * c3 * ((2.0 * e2 + 1.0) * 5.0 * d + 3.0 * e2 * p) +
                      (e * beta / 32.0) * c4 * (5.0 * d + p * e2) +
                      10.0 * a_ * b_ * q *
                          ((e2 + 1.0) * s1 / 4.0 - 0.625 * e2 * s1 + e * s2 / 4.0 - (e2 + 1.0) * s3 / 12.0 + e * s4 / 32.0);
    const double kc = kk2 * c_ / beta;
    const double x3 = kc * (0.75 * s2 * ((2.0 * e2 + 1.0) * a_ * sw - b_ * cw * q) -
                            3.0 * e * s1 * (0.25 * b_ * cw * q + a_ * sw * (e2 + 2.75)) -
                            0.25 * e * s3 * (a_ * sw - b_ * cw * q) + 0.75 * beta * g * (b_ * sw + a_ * cw)) +
                      1.5 * kc * e * s1 * (b_ * cw * q + a_ * sw * (4.0 * e2 + 1.0));
    const double x4 =
        1.5 * kk3 * b_ *
            (-0.25 * e * c1 * (11.0 * e2 + 65.0 * a2 - 4.0 - 100.0 * a2 * e2 - 15.0 * b2 + 15.0 * e2 * b2) -
             0.125 * c2 * (2.0 - 5.0 * e2 - 4.0 * e4 - 25.0 * a2 + 40.0 * a2 * e2 + 20.0 * a2 * e4 + 5.0 * b2 - 5.0 * e2 * b2) -
             (e / 12.0) * c3 * (3.0 * e2 - 15.0 * a2 + 5.0 * b2 - 5.0 * e2 * b2) -
             c4 * (15.0 * a2 - e2 - 10.0 * e2 * a2 - 5.0 * b2 + 5.0 * e2 * b2) / 32.0) +
        1.5 * kk3 * a_ * beta *
            (0.25 * e * s1 * (-36.0 - 11.0 * e2 + 65.0 * a2 + 20.0 * a2 * e2 - 15.0 * b2 - 5.0 * e2 * b2) +
             0.125 * e * s1 * (45.0 * e2 + 20.0 - 25.0 * a2 - 100.0 * a2 * e2 - 25.0 * b2 + 75.0 * e2 * b2) +
             0.25 * s2 * (7.0 * e2 + 1.0 - 5.0 * a2 - 5.0 * e2 * a2 + 10.0 * b2 - 20.0 * e2 * b2) +
             (e / 12.0) * s3 * (-5.0 * a2 - e2 + 15.0 * b2 + 5.0 * e2 * b2) +
             s4 * (5.0 * a2 - e2 - 15.0 * b2 + 5.0 * e2 * b2) / 32.0);
    const double x5 = kk2 * beta *
                          (0.25 * e * s2 * (3.0 * b2 - 1.0) + s1 * (0.75 * b2 - 3.75 * a2 + 1.0 - e2 * (3.0 * a2 - 1.0)) -
                           0.25 * s3 * (b2 - a2) +
                           (0.75 * a_ * b_ / beta) * (c1 * (6.0 - 11.0 * e2) + e * (e2 + 1.0) * c2 - c3 * (2.0 - e2) / 3.0)) +
                      1.5 * kk2 * beta * e2 * s1 * (4.0 * a2 - b2 - 1.0);
    const double x6 = l * (sw * x1 + cw * x2);
    const double y = 0.25 * a_ * s1 * ((21.0 * e2 + 3.0 + 4.0 * e4) * t1 + 3.0 * p * (21.0 * e2 + 4.0 + 3.0 * e4)) -
                     0.625 * a_ * e2 * s1 * (t1 * (4.0 * e2 + 3.0) + 3.0 * p * (3.0 * e2 + 4.0)) -
                     0.25 * a_ * e * s2 * (t1 * (3.0 * e2 + 4.0) + 3.0 * p * (4.0 * e2 + 3.0)) +
                     (a_ / 12.0) * s3 * ((3.0 * e2 + 1.0) * t1 + 3.0 * p * (3.0 * e2 + e4)) -
                     (a_ * e / 32.0) * s4 * (t1 + 3.0 * e2 * p) -
                     0.25 * b_ * beta * c1 * (qq * (3.0 * e2 + 4.0) + t2 * (6.0 * e2 + 1.0)) +
                     (b_ * e * beta / 8.0) * c2 * ((e2 + 6.0) * qq + t2 * (2.0 * e2 + 5.0)) -
                     (b_ * beta / 12.0) * c3 * (3.0 * e2 * qq + t2 * (2.0 * e2 + 1.0)) +
                     (b_ * e * beta / 32.0) * c4 * (t2 + e2 * qq);
    const double x7 =
        (1.125 * k3 / beta) *
        (4.0 * e * b_ * q * s2 * (1.0 - 5.0 * a2) +
         b_ * s1 * (3.0 * e2 - 4.0 + e4 + 5.0 * a2 + 15.0 * e2 * a2 + 5.0 * b2 - 10.0 * e2 * b2 + 5.0 * e4 * b2 - 20.0 * e4 * a2) +
         (b_ * q / 3.0) * s3 * (t2 + e2 * qq) + a_ * beta * c1 * ((4.0 * e2 + 1.0) * t1 + p * (11.0 * e2 + 4.0)) -
         2.0 * e * a_ * beta * c2 * (t1 + p * (e2 + 2.0)) + (a_ * beta / 3.0) * c3 * (t1 + 3.0 * e2 * p));
    const double x8 = kc * (0.75 * s2 * (b_ * sw * q + a_ * cw * (2.0 * e2 + 1.0)) -
                            3.0 * e * s1 * (a_ * cw * (e2 + 2.75) - 0.25 * b_ * sw * q) -
                            0.25 * e * s3 * (b_ * sw * q + a_ * cw) + 0.75 * beta * g * (b_ * cw - a_ * sw)) +
                      1.5 * kc * e * s1 * (a_ * cw * (4.0 * e2 + 1.0) - b_ * sw * q);
    const double x9 =
        1.5 * kk3 * beta *
        (e * beta * a_ * c1 * (0.5 * (4.0 * e2 + 1.0) * t1 - 2.0 * p) -
         0.125 * a_ * beta * c2 * ((2.0 * e2 + 1.0) * t1 - (3.0 * e2 + 2.0) * p) + (beta * e * a_ / 6.0) * c3 * t1 -
         (a_ * beta / 32.0) * c4 * (t1 + e2 * p) + 0.625 * b_ * e * s1 * (t3 * (3.0 * e2 + 4.0) - t2 * (4.0 * e2 + 3.0)) +
         0.25 * b_ * e * s1 * (-24.0 - 4.0 * e2 + 90.0 * a2 + 50.0 * e2 * a2 + 10.0 * b2 - 10.0 * e2 * b2) +
         0.25 * b_ * s2 * (8.0 * e2 - 1.0 - 10.0 * a2 + 5.0 * b2 - 25.0 * e2 * a2 + 10.0 * e2 * b2) +
         (b_ * e / 12.0) * s3 * (3.0 * t2 - (e2 + 3.0) * t3 + 3.0 - 3.0 * e2 + 15.0 * a2 - 10.0 * b2 + 5.0 * e2 * b2) +
         (b_ / 32.0) * s4 * (e2 * t3 - t2));
    const double x10 = 2.25 * kk2 * beta * a_ * b_ * ((3.0 * e2 + 2.0) * s1 - e * s2 + (2.0 - e2) * s3 / 9.0) -
                       7.5 * kk2 * beta * a_ * b_ * e2 * s1 +
                       0.25 * kk2 * q *
                           (e * c2 * (6.0 * b2 - 3.0 * a2 - 1.0) + 3.0 * c1 * (a2 - 5.0 * b2 + 4.0 / 3.0) - c3 * (b2 - a2));
    const double x11 = -3.0 * k2 *
                       (1.5 * a_ * b_ * beta * s2 - 3.0 * a_ * b_ * e * beta * s1 - e * c1 * (3.0 * a2 - 1.0) +
                        0.25 * c2 * (e2 * (3.0 * b2 - 1.0) + 3.0 * d));
    const double p0 = x11 - x7;
    const double p1 = x10 - x9;
    const double p2 = x8 + l * (cw * x1 - sw * x2);
    // p3 contains h*e*p4 and p5 contains h*p4, so slot 4 feeds slots 3 and 5 through tan(i/2) as
    // in pert3 and lsrate.
    const double p3 = x5 + h * e * x3 + x4 + h * e * x6;
    const double p4 = x6 + x3;
    const double p5 = h * x6 + e * x4 / (beta + 1.0) - 3.0 * kk3 * y + e * x5 / (beta + 1.0) -
                      5.25 * kk2 * e * s1 * (q * b2 + a2 * (4.0 * e2 + 1.0) - e2 - 2.0 / 3.0) -
                      7.0 * kk2 *
                          (0.375 * s2 * ((2.0 * e2 + 1.0) * a2 - q * b2 - e2) -
                           1.5 * e * s1 * (0.25 * b2 * q + a2 * (e2 + 2.75) - 0.25 * e2 - 1.0) -
                           (e / 24.0) * s3 * (3.0 * a2 - 3.0 * b2 * q - e2) + 0.75 * beta * a_ * b_ * g) +
                      h * x3;
    return {p0, p1, p2, p3, p4, p5};
}

}  // namespace

// Standalone form that builds the phase multiples from a raw phase; lsper builds one PerodTerms
// and uses it for both bodies.
RateSextet perod3(std::span<const double> kep, double k2, double k3, double a_cos, double b_cos, double c_cos,
                  double phase, double n) noexcept {
    require(kep.size() >= 6, "perod3 requires kep.len() >= 6");
    return perod3_terms(perod_terms(kep, angle_trig(kep), angle(phase)), k2, k3, a_cos, b_cos, c_cos, n);
}

RateSextet lsper(std::span<const double> kep, std::span<const double> state, std::span<const double> ls,
                 double phase) noexcept {
    require(kep.size() >= 6, "getlsparams requires kep.len() >= 6");
    return lsper(kep, periodic_angles(kep, phase), state, ls);
}

RateSextet lsper(std::span<const double> kep, const PeriodicAngles& angles, std::span<const double> state,
                 std::span<const double> ls) noexcept {
    require(state.size() >= 1, "lsper requires state.len() >= 1");
    require(kep.size() >= 6, "getlsparams requires kep.len() >= 6");
    // state[0] is the mean motion, the first equinoctial element.
    const double n = state[0];
    const AngleTrig trig = angle_trig(angles);
    const LsParams p = ls_params(kep, trig, ls, n);
    const PerodTerms terms = perod_terms(kep, trig, angles.anomaly);
    // The Sun takes LsParams 0 and 1 as strengths and 2..4 as cosines; the Moon takes 8 and 9,
    // then 5..7.
    const RateSextet sun = perod3_terms(terms, p[0], p[1], p[2], p[3], p[4], n);
    const RateSextet moon = perod3_terms(terms, p[8], p[9], p[5], p[6], p[7], n);
    RateSextet out;
    for (int k = 0; k < 6; ++k) out[k] = sun[k] + moon[k];
    return out;
}

}  // namespace tarvelo::propagation::xp
