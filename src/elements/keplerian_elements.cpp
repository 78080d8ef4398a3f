/*
 * Converts between classical elements and position and velocity vectors for elliptic orbits.
 * elements_from_position_velocity builds the angular momentum, node and eccentricity vectors, then
 * picks a branch for circular or equatorial cases. position_velocity_from_elements solves Kepler's
 * equation with solve_kepler, forms the in-plane state and rotates it out. The KeplerianElements
 * members only unpack or pack a CartesianState around these two functions and pass mu straight
 * through.
 */
#include "elements/keplerian_elements.hpp"

#include <algorithm>
#include <cmath>

#include "common/constants.hpp"
#include "math/angles.hpp"

namespace tarvelo::elements {
namespace {

// Plain three-component vector helpers on std::array, used only inside this file.
double dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const Vector3& a) { return std::sqrt(dot(a, a)); }

}  // namespace


double solve_kepler(double mean_anomaly, double e) {
    double E = mean_anomaly;
    // Starting at E = M, each pass takes a Halley step for f(E) = E - e sin E - M, using f'' = e
    // sin E. With e = 0, f is zero at once and M comes back after one pass. If the Halley
    // denominator is near zero, the step falls back to Newton's f / f'. The loop stops when a step
    // drops below 1e-14 rad, or after 20 passes, returning the last iterate either way.
    for (int pass = 0; pass < 20; ++pass) {
        const double se = e * std::sin(E);
        const double f = E - se - mean_anomaly;
        const double fp = 1.0 - e * std::cos(E);
        const double d = 2.0 * fp * fp - se * f;
        const double delta = std::fabs(d) > 1e-30 ? 2.0 * f * fp / d : f / fp;
        E -= delta;
        if (std::fabs(delta) < 1e-14) break;
    }
    return E;
}

double mean_anomaly_from_true(double nu, double e) {
    // The half-angle atan2 form puts E on the same side of periapsis as nu with no quadrant test;
    // for nu = pi and e = 0.5 it gives E = pi, and so M = pi.
    const double E = 2.0 * std::atan2(std::sqrt(1.0 - e) * std::sin(nu / 2.0), std::sqrt(1.0 + e) * std::cos(nu / 2.0));
    return math::wrap_angle(E - e * std::sin(E));
}

std::expected<KeplerianElements, ElementsError> elements_from_position_velocity(const Vector3& rv, const Vector3& vv,
                                                                                double mu) {
    if (dot(rv, rv) == 0.0) return std::unexpected(ElementsError("position magnitude must be positive"));
    const Vector3 h = cross(rv, vv);
    if (dot(h, h) == 0.0) return std::unexpected(ElementsError("angular momentum magnitude must be positive"));
    const double r = norm(rv);
    const double v = norm(vv);
    // Specific orbital energy. For example, r = 7000 km, v = 7.5 km/s and mu = 398600 give -28.82,
    // so a = -mu / (2 energy) ≈ 6915.8 km below. Zero or positive energy is a parabola or
    // hyperbola and is refused.
    const double energy = v * v / 2.0 - mu / r;
    if (energy >= 0.0) return std::unexpected(ElementsError("non-elliptic state is unsupported"));

    // The node vector z × h has zero length for an equatorial orbit, which the N threshold below
    // detects.
    const Vector3 n = cross({0.0, 0.0, 1.0}, h);
    const Vector3 vxh = cross(vv, h);
    // Eccentricity vector v × h / mu - r / |r|: it points at periapsis and its length is e.
    const Vector3 ev = {vxh[0] / mu - rv[0] / r, vxh[1] / mu - rv[1] / r, vxh[2] / mu - rv[2] / r};
    const double e = norm(ev);
    const double N = norm(n);
    const double H = norm(h);

    KeplerianElements out;
    out.semi_major_axis = -mu / (2.0 * energy);
    out.eccentricity = e;
    // The clamp keeps a rounded ratio just past ±1 from making acos return NaN.
    out.inclination = std::acos(std::clamp(h[2] / H, -1.0, 1.0));

    // Below these thresholds the node or the periapsis direction is undefined. The branches then
    // leave the missing angles at their default 0 and measure the mean anomaly from the reference
    // that remains.
    const bool inclined = N > 1e-14;
    const bool eccentric = e > 1e-12;
    // Signed angle from the eccentricity vector to the position, measured about h, so the quadrant
    // comes out right without testing the sign of r · v.
    const auto true_anomaly = [&] { return math::wrap_angle(std::atan2(dot(cross(ev, rv), h), dot(ev, rv) * H)); };
    if (inclined) {
        out.ascending_node = math::wrap_angle(std::atan2(n[1], n[0]));
        if (eccentric) {
            out.argument_of_periapsis = math::wrap_angle(std::atan2(dot(cross(n, ev), h), dot(n, ev) * H));
            out.mean_anomaly = mean_anomaly_from_true(true_anomaly(), e);
        } else {
            // Circular inclined orbit: the mean anomaly holds the argument of latitude, the angle
            // from the node to the position, and argument_of_periapsis stays 0.
            const double u = std::atan2(dot(cross(n, rv), h), dot(n, rv) * H);
            out.mean_anomaly = math::wrap_angle(math::wrap_angle(u));
        }
    } else if (eccentric) {
        // Equatorial eccentric orbit: ascending_node stays 0, and argument_of_periapsis holds the
        // angle of the eccentricity vector from the x axis.
        out.argument_of_periapsis = math::wrap_angle(std::atan2(ev[1], ev[0]));
        out.mean_anomaly = mean_anomaly_from_true(true_anomaly(), e);
    } else {
        // Circular equatorial orbit: node and periapsis both stay 0, and the mean anomaly is the
        // position's angle from the x axis.
        out.mean_anomaly = math::wrap_angle(math::wrap_angle(std::atan2(rv[1], rv[0])));
    }
    return out;
}

std::expected<PositionVelocity, ElementsError> position_velocity_from_elements(const KeplerianElements& k, double mu) {
    const double a = k.semi_major_axis;
    const double e = k.eccentricity;
    if (a <= 0.0) return std::unexpected(ElementsError("semi-major axis must be positive"));
    if (!(e >= 0.0 && e < 1.0)) return std::unexpected(ElementsError("eccentricity must be in [0,1)"));

    const double E = solve_kepler(k.mean_anomaly, e);
    const double cE = std::cos(E);
    const double sE = std::sin(E);
    const double beta = std::sqrt(1.0 - e * e);
    // In-plane state from E: x points at periapsis and y is 90 degrees ahead. rho = |r|, and kv =
    // sqrt(mu a) / rho is a dE/dt. For example, e = 0 and E = pi/2 give position (0, a) and
    // velocity (-sqrt(mu / a), 0).
    const double x = a * (cE - e);
    const double y = a * beta * sE;
    const double rho = a * (1.0 - e * cE);
    const double kv = std::sqrt(mu * a) / rho;
    const double xd = -kv * sE;
    const double yd = kv * beta * cE;

    const double cO = std::cos(k.ascending_node), sO = std::sin(k.ascending_node);
    const double ci = std::cos(k.inclination), si = std::sin(k.inclination);
    const double cw = std::cos(k.argument_of_periapsis), sw = std::sin(k.argument_of_periapsis);
    // P and Q are the periapsis and in-plane 90-degree unit vectors, the first two columns of
    // Rz(node) Rx(i) Rz(periapsis). The output is therefore in the axes in which the elements were
    // measured.
    const Vector3 P = {cw * cO - sw * sO * ci, cw * sO + sw * cO * ci, sw * si};
    const Vector3 Q = {-sw * cO - cw * sO * ci, cw * cO * ci - sw * sO, cw * si};

    PositionVelocity out;
    for (int j = 0; j < 3; ++j) {
        out.position[j] = x * P[j] + y * Q[j];
        out.velocity[j] = xd * P[j] + yd * Q[j];
    }
    return out;
}

std::expected<KeplerianElements, ElementsError> KeplerianElements::from_cartesian(const CartesianState& state,
                                                                                 double mu) {
    // Only position and velocity are read; the state's epoch, frame and any acceleration play no
    // part.
    if (!state.velocity) return std::unexpected(ElementsError("state is missing velocity"));
    const auto& r = state.position;
    const auto& v = *state.velocity;
    return elements_from_position_velocity({r.x, r.y, r.z}, {v.x, v.y, v.z}, mu);
}

std::expected<CartesianState, ElementsError> KeplerianElements::to_cartesian(const time::ModifiedJulianDate& epoch,
                                                                             frames::ReferenceFrame frame,
                                                                             double mu) const {
    // Element check errors pass through unchanged. The frame is only a tag on the result, and the
    // vectors are not rotated.
    const auto pv = position_velocity_from_elements(*this, mu);
    if (!pv) return std::unexpected(pv.error());
    const auto& p = pv->position;
    const auto& v = pv->velocity;
    return CartesianState{epoch, {p[0], p[1], p[2]}, CartesianVector{v[0], v[1], v[2]}, std::nullopt, frame};
}

}  // namespace tarvelo::elements
