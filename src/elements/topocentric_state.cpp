/*
 * Gives line-of-sight rates from a relative position and velocity, and moves topocentric
 * observations between reference frames. Every frame change goes through topocentric_in_frame,
 * which wraps CartesianState::to_reference_frame and keeps only its error message. to_frame
 * rebuilds the observed point as the observer's position plus range times the unit direction. It
 * transforms that point and reads the angles back from the transformed observer.
 */
#include "elements/topocentric_state.hpp"

#include <cmath>

#include "math/angles.hpp"

namespace tarvelo::elements {
namespace {

// Every conversion in this file uses the Balanced priority; a failure becomes an ElementsError
// with the transform's message text.
std::expected<CartesianState, ElementsError> topocentric_in_frame(const CartesianState& state, frames::ReferenceFrame target) {
    auto converted = state.to_reference_frame(target, PerformancePriority::Balanced);
    if (!converted) return std::unexpected(ElementsError(converted.error().message()));
    return std::move(*converted);
}

}  // namespace

TopocentricRates topocentric_rates(const CartesianVector& l, const CartesianVector& v) {
    const double h2 = l.x * l.x + l.y * l.y;
    const double r2 = h2 + l.z * l.z;
    const double h = std::sqrt(h2);
    TopocentricRates out;
    // The velocity projected on the unit line of sight; at zero separation it reads 0 instead of
    // dividing by zero.
    out.range_rate = r2 > 0.0 ? (l.x * v.x + l.y * v.y + l.z * v.z) / std::sqrt(r2) : 0.0;
    // Left absent when h2 is below 1e-9 km^2, within about 3e-5 km of the frame's z axis, where
    // the azimuth of the line is undefined.
    if (h2 > 1e-9) out.right_ascension_rate = (l.x * v.y - l.y * v.x) / h2;
    // The derivative of atan2(z, h), with dh/dt = (x*vx + y*vy)/h, giving (h*vz - z*dh/dt)/r2.
    if (r2 > 1e-9 && h > 1e-9) out.declination_rate = (h * v.z - (l.x * v.x + l.y * v.y) * l.z / h) / r2;
    return out;
}

std::optional<CartesianVector> TopocentricElements::observed_direction() const {
    if (!right_ascension || !declination) return std::nullopt;
    const double ra = *right_ascension;
    const double dec = *declination;
    return CartesianVector{std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

std::expected<TopocentricState, ElementsError> TopocentricState::with_origin_in_frame() const {
    // When the observer already uses this frame, the state is returned as it is and no transform
    // runs.
    if (origin_state.reference_frame == reference_frame) return *this;
    auto origin = topocentric_in_frame(origin_state, reference_frame);
    if (!origin) return std::unexpected(origin.error());
    return TopocentricState{epoch, elements, reference_frame, std::move(*origin)};
}

std::expected<TopocentricState, ElementsError> TopocentricState::make(const time::ModifiedJulianDate& epoch,
                                                                      const TopocentricElements& elements,
                                                                      frames::ReferenceFrame reference_frame,
                                                                      const CartesianState& origin_state) {
    if (epoch != origin_state.epoch)
        return std::unexpected(ElementsError("topocentric epoch must match origin_state epoch"));
    return TopocentricState{epoch, elements, reference_frame, origin_state};
}

std::expected<TopocentricState, ElementsError> TopocentricState::to_frame(frames::ReferenceFrame target) const {
    if (reference_frame == target) return *this;
    auto origin = topocentric_in_frame(origin_state, target);
    if (!origin) return std::unexpected(origin.error());
    TopocentricState out{epoch, elements, target, std::move(*origin)};
    // Without both angles there is no direction to carry across, so only the observer moves;
    // range, rates and any single angle are copied as they stand.
    if (!elements.right_ascension || !elements.declination) return out;

    // The observed point, formed in this state's frame: the observer is brought into that
    // frame first, so an observer held in another frame does not mix axes.
    auto observer = topocentric_in_frame(origin_state, reference_frame);
    if (!observer) return std::unexpected(observer.error());
    const double ra = *elements.right_ascension;
    const double dec = *elements.declination;
    // A missing range places the point 1 km along the line, so the angles still transform; the
    // range is written back only when one was given.
    const double rho = elements.range.value_or(1.0);
    const CartesianVector line{std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
    const CartesianState point{epoch, observer->position + rho * line, std::nullopt, std::nullopt, reference_frame};
    const auto moved = topocentric_in_frame(point, target);
    if (!moved) return std::unexpected(moved.error());

    const CartesianVector d = moved->position - out.origin_state.position;
    const double h2 = d.x * d.x + d.y * d.y;
    // Declination uses atan2 over the horizontal length, so it stays within ±π/2 even when h2 is
    // 0.
    out.elements.right_ascension = math::wrap_angle(std::atan2(d.y, d.x));
    out.elements.declination = std::atan2(d.z, std::sqrt(h2));
    if (elements.range) out.elements.range = std::sqrt(d.z * d.z + h2);
    return out;
}

}  // namespace tarvelo::elements
