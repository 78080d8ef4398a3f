/*
 * Computes line-of-sight geometry. It gives the topocentric range, angles and range rate from a
 * geodetic site to a satellite in a chosen frame, and the angles between one satellite's line of
 * sight to another and its directions to the Earth's centre, the Sun and the Moon. Neither
 * function changes the satellites it is given.
 */
#include "bodies/satellite/site_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "bodies/body_position.hpp"

namespace tarvelo::bodies {

std::expected<elements::TopocentricElements, std::string> topocentric_to_satellite(
    const elements::GeodeticPosition& site, const ModifiedJulianDate& epoch, const Satellite& satellite,
    frames::ReferenceFrame frame) {
    // Propagation needs a mutable satellite, so a clone is propagated and the caller's satellite
    // is left as it was.
    Satellite copy = satellite.clone();
    const auto target = copy.get_state_at_epoch(epoch, frame);
    if (!target) return std::unexpected(target.error().message());
    const auto fixed = site.to_earth_fixed();
    // The site starts in ITRF with a zero velocity. Any velocity it has afterwards comes from the
    // frame conversion, and it is subtracted from the target's velocity in the range rate.
    CartesianState origin{epoch, {fixed[0], fixed[1], fixed[2]}, elements::CartesianVector{}, std::nullopt,
                          frames::ReferenceFrame::ITRF};
    if (frame != frames::ReferenceFrame::ITRF) {
        auto converted = origin.to_reference_frame(frame, PerformancePriority::Balanced);
        if (!converted) return std::unexpected(converted.error().message());
        origin = std::move(*converted);
    }
    const Eigen::Vector3d d = target->position.to_eigen() - origin.position.to_eigen();
    elements::TopocentricElements out;
    out.range = d.norm();
    out.right_ascension = std::atan2(d.y(), d.x());
    out.declination = std::atan2(d.z(), std::hypot(d.x(), d.y()));
    if (target->velocity) {
        const Eigen::Vector3d site_velocity = origin.velocity ? origin.velocity->to_eigen() : Eigen::Vector3d::Zero();
        // The range rate is the relative velocity projected on the unit line of sight d / |d|.
        out.range_rate = (target->velocity->to_eigen() - site_velocity).dot(d) / d.norm();
    }
    return out;
}

namespace {

// True for a zero vector, or for one whose norm overflows or is NaN; such a direction has no
// angle.
bool degenerate(const Eigen::Vector3d& v) { return v.squaredNorm() == 0.0 || !std::isfinite(v.norm()); }

double angle_between(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    // The cosine is clamped because rounding can push it just past ±1, where acos returns NaN.
    return std::acos(std::clamp(a.dot(b) / (a.norm() * b.norm()), -1.0, 1.0));
}

}  // namespace

std::expected<std::optional<elements::BoreToBodyAngles>, std::string> get_body_angles_at_epoch(
    const Satellite& satellite, const Satellite& other, const ModifiedJulianDate& epoch) {
    using Angles = std::optional<elements::BoreToBodyAngles>;
    const auto self_state = satellite.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
    // A missing state on either side means no angles, not a failure; only the Sun and Moon
    // computations return errors.
    if (!self_state) return Angles{};
    const auto other_state = other.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
    if (!other_state) return Angles{};
    const Eigen::Vector3d r = self_state->position.to_eigen();
    const Eigen::Vector3d bore = other_state->position.to_eigen() - r;
    // The Earth direction points from the satellite toward the geocentre, the negative of its
    // position.
    const Eigen::Vector3d earth = -r;
    if (degenerate(bore) || degenerate(earth)) return Angles{};
    const auto sun = body_position_at_epoch(CelestialBody::Sun, epoch, false);
    if (!sun) return std::unexpected(std::string("failed to compute sun position"));
    const auto moon = body_position_at_epoch(CelestialBody::Moon, epoch, false);
    if (!moon) return std::unexpected(std::string("failed to compute moon position"));
    const Eigen::Vector3d to_sun = *sun - r, to_moon = *moon - r;
    if (degenerate(to_sun) || degenerate(to_moon)) return Angles{};
    return elements::BoreToBodyAngles{angle_between(bore, earth), angle_between(bore, to_sun),
                                      angle_between(bore, to_moon)};
}

}  // namespace tarvelo::bodies
