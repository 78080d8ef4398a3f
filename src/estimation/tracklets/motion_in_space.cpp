/*
 * Tests detections that carry positions against what one object on a closed orbit around the Earth
 * can do, using the EGM96 gravitational parameter. Both checks pass whenever the context has no
 * positions or the times do not advance, so they can only reject.
 */
#include "estimation/tracklets/motion_in_space.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bodies/earth_model.hpp"

namespace tarvelo::estimation {
bool feasible_chord(const MotionContext& ctx, std::size_t a, std::size_t b, double k) {
    if (ctx.positions.empty()) return true;
    const double dt = std::abs(ctx.times[b] - ctx.times[a]);
    if (!(dt > 0.0)) return true;
    const Eigen::Vector3d& pa = ctx.positions[a];
    const Eigen::Vector3d& pb = ctx.positions[b];
    const double mu = bodies::egm_96().mu;
    const double near = std::max(std::min(pa.norm(), pb.norm()), PERIGEE_RADIUS_FLOOR);
    const double far = std::max(std::max(pa.norm(), pb.norm()), PERIGEE_RADIUS_FLOOR);
    // Escape speed at the nearer radius bounds how fast any closed orbit can move there.
    const double fastest = std::sqrt(2.0 * mu / near);
    // This is the apogee speed sqrt(2 mu rp / (ra (ra + rp))) of the ellipse with perigee at the
    // floor and apogee at the farther radius.
    const double slowest = std::sqrt(2.0 * mu * PERIGEE_RADIUS_FLOOR / (far * (far + PERIGEE_RADIUS_FLOOR)));
    const double swept = std::min(fastest * dt / PERIGEE_RADIUS_FLOOR, std::numbers::pi);
    // The sweep bound is capped at pi, so chord_share never falls below 2/pi, about 0.64; a chord
    // across a curved arc is shorter than the arc.
    const double chord_share = swept > 1e-9 ? std::sin(swept / 2.0) / (swept / 2.0) : 1.0;
    const double slack = k * std::hypot(ctx.position_noise[a], ctx.position_noise[b]) / dt;
    const double speed = (pb - pa).norm() / dt;
    return speed <= fastest + slack && speed >= slowest * chord_share - slack;
}

bool continues_in_space(const MotionContext& ctx, std::size_t previous, std::size_t newest, std::size_t d, double k) {
    if (ctx.positions.empty()) return true;
    const double step = ctx.times[newest] - ctx.times[previous];
    const double dt = ctx.times[d] - ctx.times[newest];
    if (!(step > 0.0) || !(dt > 0.0)) return true;
    const Eigen::Vector3d& p = ctx.positions[newest];
    const Eigen::Vector3d predicted = p + (p - ctx.positions[previous]) * (dt / step);
    const double r = std::max(p.norm(), PERIGEE_RADIUS_FLOOR);
    // The velocity change is bounded by mu / r^2 per second over the span from previous to d. The
    // linear extrapolation assumes constant velocity across that span.
    const double fall = 0.5 * bodies::egm_96().mu / (r * r) * dt * (dt + step);
    const double f = dt / step;
    const double noise = std::sqrt(std::pow(ctx.position_noise[d], 2) +
                                   std::pow((1.0 + f) * ctx.position_noise[newest], 2) +
                                   std::pow(f * ctx.position_noise[previous], 2));
    return (ctx.positions[d] - predicted).norm() <= k * noise + fall;
}

}  // namespace tarvelo::estimation
