#include "bodies/satellite/site_geometry.hpp"

#include <cmath>

namespace tarvelo::bodies {

std::expected<elements::TopocentricElements, std::string> topocentric_to_satellite(
    const elements::GeodeticPosition& site, const ModifiedJulianDate& epoch, const Satellite& satellite,
    frames::ReferenceFrame frame) {
    Satellite copy = satellite.clone();
    const auto target = copy.get_state_at_epoch(epoch, frame);
    if (!target) return std::unexpected(target.error().message());
    const auto fixed = site.to_earth_fixed();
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
        out.range_rate = (target->velocity->to_eigen() - site_velocity).dot(d) / d.norm();
    }
    return out;
}

}  // namespace tarvelo::bodies
