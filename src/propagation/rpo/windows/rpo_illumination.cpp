/*
 * Computes the lighting of a chaser and target: a cylindrical Earth-shadow margin for each body
 * and the sun angle at the chaser. at_epoch asks illumination_sample_at for a sample holding the
 * chief position, a RIC-to-inertial matrix and the Sun position. from_sample then turns the RIC
 * relative position into an inertial chaser position and passes it, with the chief as target, to
 * from_geometry. Because the sample is built separately, several relative positions at one epoch
 * can reuse one rotation and one Sun lookup.
 */
#include "propagation/rpo/windows/rpo_illumination.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bodies/body_position.hpp"
#include "common/constants.hpp"
#include "elements/state_frame_transform.hpp"

namespace tarvelo::propagation {

// Splits the position along the unit Sun direction into along (the sunward component) and off_axis
// (the distance from the Earth–Sun axis). It then measures to the nearest cylinder surface: the
// terminator plane, the side wall, or, for a point sunward and outside the radius, the circular
// rim.
double earth_shadow_margin(const elements::CartesianVector& position, const elements::CartesianVector& sun) {
    const double s = sun.magnitude();
    // A Sun vector that is zero or not finite gives no shadow direction, so the body counts as lit
    // with an infinite margin.
    if (!std::isfinite(s) || s == 0.0) return std::numeric_limits<double>::infinity();
    const elements::CartesianVector u{sun.x / s, sun.y / s, sun.z / s};
    const double along = position.dot(u);  // positive sunward of the terminator plane
    const double off_axis = (position - along * u).magnitude();
    const double radius = constants::WGS84_RADIUS;
    // Inside the shadow the margin is minus the nearer of the plane and the wall. For example,
    // with a radius of 6378, along -7000 and off_axis 6000 give -min(7000, 378) = -378.
    if (along < 0.0 && off_axis < radius) return -std::min(-along, radius - off_axis);
    if (along < 0.0) return off_axis - radius;
    if (off_axis <= radius) return along;
    // Sunward and outside the radius, the nearest surface point is the rim edge. For example,
    // along 1000 and off_axis 7378 with radius 6378 give hypot(1000, 1000), about 1414.
    return std::hypot(along, off_axis - radius);
}

// sun_angle is the angle at the chaser between the chaser-to-target and chaser-to-Sun vectors. If
// either vector has zero length or an overflowing length, the product is zero or not finite and
// the angle becomes NaN instead of a division by zero.
RPOIllumination RPOIllumination::from_geometry(const elements::CartesianVector& chaser,
                                               const elements::CartesianVector& target,
                                               const elements::CartesianVector& sun) {
    const elements::CartesianVector sight = target - chaser;
    const elements::CartesianVector to_sun = sun - chaser;
    const double product = sight.magnitude() * to_sun.magnitude();
    RPOIllumination out;
    // The cosine is clamped because rounding can push it just past ±1, where acos would return
    // NaN.
    out.sun_angle = (std::isfinite(product) && product != 0.0)
                        ? std::acos(std::clamp(sight.dot(to_sun) / product, -1.0, 1.0))
                        : std::numeric_limits<double>::quiet_NaN();
    out.target_eclipse_margin = earth_shadow_margin(target, sun);
    out.sensor_eclipse_margin = earth_shadow_margin(chaser, sun);
    return out;
}

std::optional<IlluminationSample> illumination_sample_at(const time::ModifiedJulianDate& epoch,
                                                         const elements::CartesianState& chief_state) {
    // An empty rotation or an empty Sun position makes the whole sample empty, and at_epoch passes
    // that on.
    auto rotation = elements::ric_rotation_from_inertial(chief_state);
    if (!rotation) return std::nullopt;
    auto sun = bodies::body_position_at_epoch(bodies::CelestialBody::Sun, epoch, true);
    if (!sun) return std::nullopt;
    IlluminationSample sample;
    sample.chief_position = chief_state.position;
    // The RIC rotation's rows are R, I, C; its transpose carries RIC components to inertial.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sample.ric_to_inertial[3 * i + j] = (*rotation)(j, i);
    sample.sun_position = elements::CartesianVector::from_eigen(*sun);
    return sample;
}

std::optional<RPOIllumination> RPOIllumination::at_epoch(const time::ModifiedJulianDate& epoch,
                                                         const elements::CartesianState& chief_state,
                                                         const elements::CartesianVector& relative_position) {
    const auto sample = illumination_sample_at(epoch, chief_state);
    if (!sample) return std::nullopt;
    return from_sample(*sample, relative_position);
}

RPOIllumination RPOIllumination::from_sample(const IlluminationSample& sample, const elements::CartesianVector& rho) {
    const auto& m = sample.ric_to_inertial;
    const elements::CartesianVector chaser{
        sample.chief_position.x + m[0] * rho.x + m[1] * rho.y + m[2] * rho.z,
        sample.chief_position.y + m[3] * rho.x + m[4] * rho.y + m[5] * rho.z,
        sample.chief_position.z + m[6] * rho.x + m[7] * rho.y + m[8] * rho.z,
    };
    // The chief acts as the target here, so sun_angle is measured at the chaser looking back at
    // the chief.
    return from_geometry(chaser, sample.chief_position, sample.sun_position);
}

}  // namespace tarvelo::propagation
