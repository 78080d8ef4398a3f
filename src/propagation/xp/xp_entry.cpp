/*
 * Computes first-order J2 short-period corrections to radius, inclination, argument of latitude,
 * radial and transverse velocity and node at one point of an orbit, from Keplerian elements and
 * the true anomaly's sine and cosine. The multiple angles 2u, 2w + f and 2u + f are built by Angle
 * sums rather than separate trigonometric calls.
 */
#include "propagation/xp/xp_entry.hpp"

#include <cmath>

#include "propagation/xp/xp_constants.hpp"

namespace tarvelo::propagation::xp {

std::array<double, 7> sandper(std::span<const double> kep, double sin_f, double cos_f, double beta) noexcept {
    require(kep.size() >= 6, "sandper bridge failure: sandper kep length < 6");
    const double a = kep[0], e = kep[1], inc = kep[2], m = kep[3], w = kep[5];
    // Mean motion from a by Kepler's third law in XP units: n = XKE / a^1.5.
    const double nk = EGM96_XKE / std::pow(a, 1.5);
    const double ci = std::cos(inc), si = std::sin(inc);
    const double c2 = ci * ci;
    const double q = 1.0 - e * e;
    const double g = 3.0 * c2 - 1.0;
    const double p = q * a;
    const double k = 0.0002706566708882875 / p;  // J2/4 over p
    // big_a = J2/(4 p^2), the common factor of di, du and dnode.
    const double big_a = k / p;
    const double f = mod2pi(std::atan2(sin_f, cos_f));
    const double r = p / (1.0 + e * cos_f);
    const double c = (f - m) + e * sin_f;
    // 2u, 2w + f and 2u + f (u = w + f) from the angles w and f.
    const double norm = std::sqrt(sin_f * sin_f + cos_f * cos_f);
    // Normalising makes the given pair a unit sine and cosine; a zero pair falls back to angle(f),
    // where f = atan2(0, 0) = 0.
    const Angle af = norm > 0.0 ? Angle{sin_f / norm, cos_f / norm} : angle(f);
    const Angle aw = angle(w), a2w = aw + aw, a2u = a2w + af + af;
    const Angle a2wf = a2w + af, a2uf = a2u + af;
    const double s2u = a2u.s, c2u = a2u.c, s2wf = a2wf.s, c2wf = a2wf.c, s2uf = a2uf.s, c2uf = a2uf.c;
    const double x = 3.0 * c2u + e * (3.0 * c2wf + c2uf);
    const double ar = a / r;
    // Radius correction from k = J2/(4p), with the 2u term and a term in g = 3cos^2(i) - 1.
    const double dr = k * ((1.0 - c2) * c2u - g * (1.0 + e * cos_f / (1.0 + beta) + 2.0 * r / (beta * a)));
    const double di = si * ci * big_a * x;
    const double du = big_a * (sin_f * g * (1.0 - beta) * (cos_f + e / (1.0 + beta)) + 0.5 * (1.0 - 7.0 * c2) * s2u +
                               e * ((2.0 - 5.0 * c2) * s2wf - c2 * s2uf) - 3.0 * (1.0 - 5.0 * c2) * c);
    const double drdot = beta * (-2.0 * nk * ar * ar * k * (1.0 - c2) * s2u +
                                 g * k * e * nk * sin_f * (1.0 / (beta * q) + ar * ar / (1.0 + beta)));
    const double drfdot = beta * (nk * a * ar * si * si * big_a * x - nk * ar * ar * dr);
    const double dnode = -big_a * ci * (6.0 * c - 3.0 * s2u - e * (3.0 * s2wf + s2uf));
    return {r, dr, di, du, drdot, drfdot, dnode};
}

}  // namespace tarvelo::propagation::xp
