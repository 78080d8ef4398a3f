/*
 * Solves the one-way light-time equation for a target moving at constant velocity, then derives
 * the retarded relative position and velocity with the partials that measurement Jacobians use.
 * light_time_retarded_state is the core solver. light_time_geometry falls back to the
 * instantaneous geometry when correction is off or no root exists. light_time_corrected_state
 * instead treats a missing root as an error and recomputes only the angles and angle rates from
 * the retarded vector.
 */
#include "bodies/sensor/light_time.hpp"

#include <cmath>
#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double c = constants::SPEED_OF_LIGHT_KM_PER_S;
constexpr double c2 = c * c;

ObservationError not_finite() { return ObservationError("retarded satellite state is not finite"); }

}  // namespace

LightTimeGeometry LightTimeGeometry::instantaneous(const Eigen::Vector3d& p, const Eigen::Vector3d& w,
                                                   const Eigen::Vector3d& v) {
    return {p, w, 0.0, 0.0, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), v};
}

std::expected<std::optional<LightTimeGeometry>, ObservationError> light_time_retarded_state(
    const Eigen::Vector3d& p, const Eigen::Vector3d& w, const Eigen::Vector3d& v) {
    const double v2 = v.squaredNorm();
    const double p2 = p.squaredNorm();
    if (!std::isfinite(v2) || !std::isfinite(p2)) return std::unexpected(not_finite());
    const double h = c2 - v2;
    // When h <= 0 (|V| >= c) the quadratic has no positive root; this returns an empty result, not
    // an error.
    if (h <= 0.0) return std::optional<LightTimeGeometry>{};
    // Positive root of h tau^2 + 2 l tau - |P|^2 = 0, each form chosen so that s and l do not
    // cancel.
    const double l = p.dot(v);
    const double s = std::sqrt(l * l + h * p2);
    // Since s^2 - l^2 = h p2, (s - l)/h equals p2/(s + l). For l >= 0 the first form would
    // subtract nearly equal numbers, so the sum form is used; for l < 0 the first form adds
    // positives.
    const double tau = l >= 0.0 ? p2 / (s + l) : (s - l) / h;
    if (!std::isfinite(tau)) return std::unexpected(not_finite());

    LightTimeGeometry g;
    g.tau = tau;
    g.retarded_position = p - tau * v;
    const double rho = g.retarded_position.norm();
    const Eigen::Vector3d u = g.retarded_position / rho;
    // Differentiating |Pr| = c tau gives dtau/dt = u·W / (c + u·V), so this denominator recurs in
    // every rate and partial.
    const double big_c = c + u.dot(v);
    g.tau_rate = u.dot(w) / big_c;
    g.retarded_velocity = w - g.tau_rate * v;
    // Moving the target's position also changes tau, which feeds back through -tau V; hence M = I
    // - v u^T / C.
    g.position_partial = Eigen::Matrix3d::Identity() - v * u.transpose() / big_c;
    // n is the derivative of the unit vector u with respect to Pr, used to carry changes in Pr
    // into tau_rate.
    const Eigen::Matrix3d n = (Eigen::Matrix3d::Identity() - u * u.transpose()) / rho;
    const Eigen::Vector3d mt_n_wr = g.position_partial.transpose() * (n * g.retarded_velocity);
    g.g1 = mt_n_wr / big_c;
    g.g2 = ((1.0 - g.tau_rate) * u - tau * mt_n_wr) / big_c;
    g.target_velocity = v;
    return g;
}

std::expected<LightTimeGeometry, ObservationError> light_time_geometry(bool enabled, const Eigen::Vector3d& p,
                                                                       const Eigen::Vector3d& w,
                                                                       const Eigen::Vector3d& v) {
    if (enabled) {
        auto solved = light_time_retarded_state(p, w, v);
        if (!solved) return std::unexpected(solved.error());
        if (*solved) return std::move(**solved);
    }
    return LightTimeGeometry::instantaneous(p, w, v);
}

std::expected<elements::TopocentricElements, ObservationError> light_time_corrected_state(
    const elements::TopocentricElements& elements, const elements::CartesianState& observer,
    const elements::CartesianState& target) {
    // Without both velocities there is no relative velocity to solve with, so the elements come
    // back unchanged.
    if (!observer.velocity || !target.velocity) return elements;
    const Eigen::Vector3d p = target.position.to_eigen() - observer.position.to_eigen();
    const Eigen::Vector3d vt = target.velocity->to_eigen();
    const Eigen::Vector3d w = vt - observer.velocity->to_eigen();
    auto solved = light_time_retarded_state(p, w, vt);
    if (!solved) return std::unexpected(solved.error());
    // Here a missing root is an error, unlike light_time_geometry, which falls back silently.
    if (!*solved)
        return std::unexpected(ObservationError(
            fmt::format("target speed {} km/s is at or above the speed of light; no retarded solution exists",
                        text::plain(vt.norm()))));

    const Eigen::Vector3d& r = (*solved)->retarded_position;
    const Eigen::Vector3d& rv = (*solved)->retarded_velocity;
    const double wxy = r.x() * r.x() + r.y() * r.y();
    const double sw = std::sqrt(wxy);
    // The copy keeps range and range rate geometric; only the angle fields are overwritten below.
    elements::TopocentricElements out = elements;
    out.right_ascension = std::atan2(r.y(), r.x());
    out.declination = std::atan2(r.z(), sw);
    if (elements.right_ascension_rate) {
        // Each rate is cleared first so it survives only if it was measured and the retarded
        // vector is away from the pole, with the 1e-9 km^2 floor below.
        out.right_ascension_rate.reset();
        if (wxy > 1e-9) out.right_ascension_rate = (r.x() * rv.y() - r.y() * rv.x()) / wxy;
    }
    if (elements.declination_rate) {
        out.declination_rate.reset();
        const double q2 = wxy + r.z() * r.z();
        if (q2 > 1e-9 && sw > 1e-9)
            out.declination_rate = (wxy * rv.z() - r.z() * (r.x() * rv.x() + r.y() * rv.y())) / (q2 * sw);
    }
    return out;
}

}  // namespace tarvelo::bodies
