/*
 * Helpers for the range-iterating angles-only methods: a circular-velocity seed, a bound-orbit
 * plausibility test, projection onto a sighting's line of sight, two-body propagation to a
 * position, and epoch-order and offset checks.
 */
#include "estimation/iod/range_iteration.hpp"

#include <algorithm>
#include <cmath>

#include "eop/time_conversion.hpp"
#include "propagation/two_body.hpp"

namespace tarvelo::estimation {

Eigen::Vector3d circular_velocity_seed(const Eigen::Vector3d& r, double mu) {
    const Eigen::Vector3d u = r.normalized();
    // Any axis not parallel to r would do; switching to +X when |u.z| >= 0.9 keeps u x axis far
    // from zero length.
    const Eigen::Vector3d axis = std::abs(u.z()) < 0.9 ? Eigen::Vector3d::UnitZ() : Eigen::Vector3d::UnitX();
    const Eigen::Vector3d n = u.cross(axis).normalized();
    // n x u equals axis - (axis . u) u normalised: it is perpendicular to r, leans toward the
    // axis, and is scaled to the circular speed sqrt(mu / |r|).
    return std::sqrt(mu / r.norm()) * n.cross(u);
}

bool plausible_seed(const Eigen::Vector3d& r, const Eigen::Vector3d& v, double mu) {
    const double energy = v.squaredNorm() / 2.0 - mu / r.norm();
    if (!(energy < 0.0)) return false;
    const double a = -mu / (2.0 * energy);
    if (!(a < 200'000.0)) return false;
    // Follows from h^2 = mu a (1 - e^2); the max with 0 stops rounding from producing a negative
    // square root. A circular 7000 km orbit gives e = 0 and a perigee of 7000 > 6300.
    const double e = std::sqrt(std::max(0.0, 1.0 - r.cross(v).squaredNorm() / (mu * a)));
    return a * (1.0 - e) > 6300.0;
}

double projected_range(const Eigen::Vector3d& p, const AnglesOnlyObservation& observation) {
    return std::max(50.0, observation.line_of_sight().dot(p - observation.observer()));
}

Eigen::Vector3d projected(const Eigen::Vector3d& p, const AnglesOnlyObservation& observation) {
    return observation.observer() + projected_range(p, observation) * observation.line_of_sight();
}

std::expected<Eigen::Vector3d, std::string> two_body_position(const Eigen::Vector3d& r, const Eigen::Vector3d& v,
                                                              double dt, double mu) {
    const auto s = propagation::propagate_two_body({r.x(), r.y(), r.z()}, {v.x(), v.y(), v.z()}, dt, mu, 50);
    if (!s) return std::unexpected(s.error());
    return Eigen::Vector3d(s->position[0], s->position[1], s->position[2]);
}

}  // namespace tarvelo::estimation

namespace tarvelo::estimation {

std::optional<std::string> unordered_epochs(const std::array<AnglesOnlyObservation, 3>& observations) {
    const auto d21 = eop::elapsed_seconds(observations[1].epoch, observations[0].epoch);
    if (!d21) return d21.error().message();
    const auto d31 = eop::elapsed_seconds(observations[2].epoch, observations[0].epoch);
    if (!d31) return d31.error().message();
    // d21 > 0 means t1 < t2, and d21 < d31 means t2 < t3; NaN offsets also fail.
    if (!(*d21 > 0.0) || !(*d21 < *d31)) return "observation epochs must be strictly increasing";
    return std::nullopt;
}

std::expected<std::pair<double, double>, std::string> outer_offsets(
    const std::array<AnglesOnlyObservation, 3>& observations) {
    const auto t1 = eop::elapsed_seconds(observations[0].epoch, observations[1].epoch);
    if (!t1) return std::unexpected(t1.error().message());
    const auto t3 = eop::elapsed_seconds(observations[2].epoch, observations[1].epoch);
    if (!t3) return std::unexpected(t3.error().message());
    return std::pair{*t1, *t3};
}

}  // namespace tarvelo::estimation
