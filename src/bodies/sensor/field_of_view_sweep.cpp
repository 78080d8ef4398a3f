/*
 * Models a sensor look that moves linearly between two looks and certifies that a target stays
 * inside it. sweep_between fixes the duration, the smaller half angle, the refinement step and the
 * peak boresight turn rate. sweep_contains then bisects the sweep parameter s over [0, 1]: an
 * interval is discarded when the end angles plus the rate bound keep it inside, and the target
 * ephemeris is sampled only at midpoints the bound cannot decide.
 */
#include "bodies/sensor/field_of_view_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double SWEEP_INF = std::numeric_limits<double>::infinity();

double clamped_angle(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    // The clamp keeps acos defined when rounding pushes the cosine just past ±1. A zero-length
    // vector gives NaN, which becomes +inf so that it fails every angle test.
    const double angle = std::acos(std::clamp(a.dot(b) / (a.norm() * b.norm()), -1.0, 1.0));
    return std::isfinite(angle) ? angle : SWEEP_INF;
}

struct Interval {
    double s_a, s_b, theta_a, theta_b;
};

}  // namespace

std::optional<FieldOfViewSweep> sweep_between(const LookGeometry& start, const LookGeometry& end) {
    const auto span = end.epoch.sub(start.epoch);
    if (!span) return std::nullopt;
    const double duration = span->in_seconds();
    if (!std::isfinite(duration) || duration < 0.0) return std::nullopt;
    const double theta = std::acos(std::clamp(
        start.boresight.dot(end.boresight) / (start.boresight.norm() * end.boresight.norm()), -1.0, 1.0));
    // At theta = pi the boresights are opposite and tan(theta / 2) has no finite value.
    if (!std::isfinite(theta) || theta >= constants::PI) return std::nullopt;
    FieldOfViewSweep sweep;
    sweep.duration = duration;
    // A NaN start half angle takes the end's value; std::min with a NaN end returns the start's
    // value.
    sweep.half_angle = std::isnan(start.half_angle) ? end.half_angle : std::min(start.half_angle, end.half_angle);
    sweep.step = sweep.half_angle / 8.0;
    // A zero duration leaves the velocity and rate at zero rather than dividing by zero.
    if (duration > 0.0) {
        sweep.origin_velocity = (end.origin - start.origin) / duration;
        // The interpolated boresight turns fastest at mid-sweep, at 2 tan(theta/2) per unit s. For
        // example, 90 degrees over 10 s gives 0.2 rad/s against a mean of 0.157 rad/s.
        sweep.boresight_rate = 2.0 * std::tan(theta / 2.0) / duration;
        if (!std::isfinite(sweep.boresight_rate)) return std::nullopt;
    }
    sweep.start = start;
    sweep.end = end;
    return sweep;
}

double off_boresight_angle(const LookGeometry& look, const Eigen::Vector3d& point) {
    return clamped_angle(point - look.origin, look.boresight);
}

bool sweep_contains(const FieldOfViewSweep& sweep, const elements::Ephemeris& target, double admitted_angle,
                    double rate_bound, double angle_at_start, double angle_at_end) {
    std::vector<Interval> queue{{0.0, 1.0, angle_at_start, angle_at_end}};
    int bisections = 0;
    while (!queue.empty()) {
        const Interval iv = queue.back();
        queue.pop_back();
        // The slack is the most the angle can change across the interval: its width in s times the
        // rate bound times the duration.
        const double slack = (iv.s_b - iv.s_a) * rate_bound * sweep.duration;
        // Within the interval the angle cannot exceed the mean of its end values plus half the slack.
        if ((iv.theta_a + iv.theta_b + slack) / 2.0 <= admitted_angle) continue;
        // The 64-bisection limit counts across the whole search, not per depth.
        if (slack <= sweep.step || bisections >= 64) return false;
        ++bisections;
        const double m = 0.5 * (iv.s_a + iv.s_b);
        const auto epoch = sweep.start.epoch.add_span(time::TimeSpan::from_seconds(m * sweep.duration));
        const auto position = target.get_position_at_epoch(epoch);
        if (!position) return false;
        // Origin and boresight are interpolated linearly in s, matching the sweep model that the
        // rate bound assumes.
        const Eigen::Vector3d origin = (1.0 - m) * sweep.start.origin + m * sweep.end.origin;
        Eigen::Vector3d bore = (1.0 - m) * sweep.start.boresight + m * sweep.end.boresight;
        const double length = bore.norm();
        if (length > 0.0 && std::isfinite(length)) bore /= length;
        const double theta = clamped_angle(position->to_eigen() - origin, bore);
        // The negated test also rejects NaN and +inf angles.
        if (!(theta <= admitted_angle)) return false;
        // Both halves share the midpoint angle as an end value; popping from the back makes the
        // search depth-first.
        queue.push_back({iv.s_a, m, iv.theta_a, theta});
        queue.push_back({m, iv.s_b, theta, iv.theta_b});
    }
    return true;
}

}  // namespace tarvelo::bodies
