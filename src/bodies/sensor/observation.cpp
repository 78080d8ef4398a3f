/*
 * Builds and re-expresses observations. make stamps a fresh id, and to_teme moves the topocentric
 * state into TEME. phase_angle combines the observed direction with the analytic Sun position, and
 * synthetic_from_relative_state turns a relative Cartesian state into noiseless angles, range and
 * range rate about an origin at rest.
 */
#include "bodies/sensor/observation.hpp"

#include <cmath>

#include "bodies/body_position.hpp"
#include "common/constants.hpp"
#include "common/uuid.hpp"

namespace tarvelo::bodies {

Observation Observation::make(Sensor sensor, elements::TopocentricState state) {
    Observation out;
    out.id = uuid::new_v4();
    out.sensor = std::move(sensor);
    out.topocentric_state = std::move(state);
    return out;
}

std::expected<Observation, ObservationError> Observation::to_teme() const {
    // An observation already in TEME is copied without calling the transform, so its values are
    // returned exactly.
    if (topocentric_state.reference_frame == frames::ReferenceFrame::TEME) return *this;
    auto moved = topocentric_state.to_frame(frames::ReferenceFrame::TEME);
    if (!moved) return std::unexpected(ObservationError(moved.error().message()));
    Observation out = *this;
    out.topocentric_state = std::move(*moved);
    return out;
}

std::optional<double> Observation::phase_angle() const {
    const auto line = topocentric_state.elements.observed_direction();
    if (!line) return std::nullopt;
    const auto sun = sun_position_at_epoch(epoch(), PerformancePriority::Balanced);
    if (!sun) return std::nullopt;
    const Eigen::Vector3d u = line->to_eigen();
    const Eigen::Vector3d s = *sun - topocentric_state.origin_state.position.to_eigen();
    // The clamp keeps acos defined when rounding pushes the cosine just past ±1; the phase is pi
    // minus the angle between line of sight and Sun, so a target opposite the Sun gives 0.
    const double cosine = std::clamp(u.dot(s) / (u.norm() * s.norm()), -1.0, 1.0);
    const double phase = constants::PI - std::acos(cosine);
    return u.x() * s.y() < u.y() * s.x() ? -phase : phase;
}

std::expected<Observation, ObservationError> Observation::synthetic_from_relative_state(
    const Sensor& sensor, const elements::CartesianState& relative) {
    const elements::CartesianVector& r = relative.position;
    const double rho = r.magnitude();
    // The negated comparison also rejects NaN; zero, negative and infinite ranges fail too, since
    // a zero vector has no direction.
    if (!(rho > 0.0) || !std::isfinite(rho))
        return std::unexpected(ObservationError("invalid range for synthetic observation"));
    elements::TopocentricElements el;
    el.right_ascension = std::atan2(r.y, r.x);
    el.declination = std::atan2(r.z, std::sqrt(r.x * r.x + r.y * r.y));
    el.range = rho;
    // Range rate is the radial speed r·v/|r|; e.g. r = (3, 4, 0) km and v = (1, 0, 0) km/s give
    // 3/5 = 0.6 km/s.
    if (relative.velocity) el.range_rate = r.dot(*relative.velocity) / rho;

    // The observer is a zero state at the relative state's epoch, passed through a TEME-to-TEME
    // conversion; its result becomes the topocentric origin.
    const elements::CartesianState zero{relative.epoch, {}, elements::CartesianVector{}, std::nullopt,
                                        frames::ReferenceFrame::TEME};
    auto origin = zero.to_reference_frame(frames::ReferenceFrame::TEME, PerformancePriority::Balanced);
    if (!origin) return std::unexpected(ObservationError(origin.error().message()));
    return make(sensor, elements::TopocentricState{relative.epoch, el, frames::ReferenceFrame::TEME,
                                                   std::move(*origin)});
}

}  // namespace tarvelo::bodies
