/*
 * Computes observed-minus-expected residuals. from_expected_state brings the expected state, the
 * observer and any second signal origin into the observation's frame, then forms the
 * observer-to-target vector. From it, the function derives a closure point and the expected value
 * of each channel. ric_closure turns that point into radial, in-track and cross-track offsets from
 * the expected state. Conversion errors from the elements layer are rewrapped by lift, so every
 * failure reaches the caller as an ObservationError carrying the same message text.
 */
#include "bodies/sensor/observation_residual.hpp"

#include <cmath>
#include <fmt/format.h>

#include "bodies/sensor/light_time.hpp"
#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "elements/topocentric_state.hpp"
#include "math/angles.hpp"

namespace tarvelo::bodies {
namespace {


// Accepts any error type with message(). On success the value is moved out, not copied.
template <typename T, typename E>
std::expected<T, ObservationError> lift(std::expected<T, E>&& value) {
    if (!value) return std::unexpected(ObservationError(value.error().message()));
    return std::move(*value);
}

// When the frames already match, the state is returned as is and no conversion runs.
std::expected<elements::CartesianState, ObservationError> residual_in_frame(const elements::CartesianState& state,
                                                                   frames::ReferenceFrame frame) {
    if (state.reference_frame == frame) return state;
    return lift(state.to_reference_frame(frame, PerformancePriority::Balanced));
}

// Builds the unit vector of a right ascension and declination. For example, ra 0 and dec 0 give
// (1, 0, 0), and dec pi/2 gives (0, 0, 1).
Eigen::Vector3d unit_of(double ra, double dec) {
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

}  // namespace

// The vector g is the gradient of the range difference |p-q| - |p-s| with respect to p. A
// range-difference error of |dt| c therefore moves the target by that amount divided by |g|. For
// example, with perpendicular lines of sight |g| is sqrt 2, and dt = 1e-6 s gives 0.2998 km /
// 1.414, about 0.212 km.
double tdoa_cross_line_of_sight(const elements::CartesianVector& p, const elements::CartesianVector& q,
                                const elements::CartesianVector& s, double dt) {
    const Eigen::Vector3d a = p.to_eigen() - q.to_eigen();
    const Eigen::Vector3d b = p.to_eigen() - s.to_eigen();
    const double d1 = a.norm();
    const double d2 = b.norm();
    // The negated comparisons also catch NaN, which returns 0 as well.
    if (!(d1 * d1 > 0.0) || !(d2 * d2 > 0.0)) return 0.0;
    const Eigen::Vector3d g = a / d1 - b / d2;
    // Zero when both sensors see the target along the same direction, because the range difference
    // is then insensitive to displacement.
    if (!(g.squaredNorm() > 0.0)) return 0.0;
    return std::abs(dt) * constants::SPEED_OF_LIGHT_KM_PER_S / g.norm();
}

std::expected<ObservationResidual, ObservationError> ObservationResidual::ric_closure(
    const elements::CartesianState& observed, const elements::CartesianState& expected) {
    // The magnitudes are tested before the rotation is formed, so that a degenerate expected
    // state is reported in these words rather than the rotation's.
    const double ve = expected.velocity ? expected.velocity->magnitude() : 0.0;
    if (!(ve > 0.0) || !std::isfinite(ve))
        return std::unexpected(ObservationError("expected velocity magnitude must be positive"));
    const double re = expected.position.magnitude();
    if (!(re > 0.0) || !std::isfinite(re))
        return std::unexpected(ObservationError("expected position magnitude must be positive"));
    // In the rotating relative frame x, y and z are the radial, in-track and cross-track
    // components, as the assignments below use them.
    auto d = lift(observed.relative_to(expected, frames::RelativeFrame::Rotating));
    if (!d) return std::unexpected(d.error());
    const elements::CartesianVector& p = d->position;
    const elements::CartesianVector v = d->velocity.value_or(elements::CartesianVector{});

    ObservationResidual out;
    out.epoch = observed.epoch;
    out.cross_line_of_sight = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // The in-track offset turned into time at the expected speed. A point 15 km ahead at 7.5 km/s
    // gives -2 s.
    out.time = -p.y / ve;
    out.radial = p.x;
    out.in_track = p.y;
    out.cross_track = p.z;
    out.velocity = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    out.radial_velocity = v.x;
    out.in_track_velocity = v.y;
    out.cross_track_velocity = v.z;
    out.beta = -std::atan2(p.z, re);
    // Subtracts the curvature drop of a horizontal offset. With re 7000 km, x 0, y 70 km and z 0,
    // height is -4900/7000 = -0.7 km.
    out.height = -p.x - (p.y * p.y + p.z * p.z) / re;
    return out;
}

std::expected<ObservationResidual, ObservationError> ObservationResidual::from_expected_state(
    const Observation& observation, const elements::CartesianState& expected_in) {
    const elements::TopocentricState& topo = observation.topocentric_state;
    const elements::TopocentricElements& obs = topo.elements;
    const frames::ReferenceFrame frame = topo.reference_frame;
    const auto& observer_in = topo.origin_state;
    // The epochs must match before any frame conversion, because everything below is computed at
    // the observer's epoch.
    if (expected_in.epoch != observer_in.epoch)
        return std::unexpected(ObservationError("observation and expected state epochs must match"));

    auto expected = residual_in_frame(expected_in, frame);
    if (!expected) return std::unexpected(expected.error());
    // The observer is brought into the observation's frame too, so that a topocentric state
    // holding its origin in another frame does not mix axes.
    auto observer = residual_in_frame(observer_in, frame);
    if (!observer) return std::unexpected(observer.error());
    // The variable d is the observer-to-target line of sight in the observation's frame, and w is
    // its relative velocity.
    auto rel = lift(expected->relative_to(*observer, frames::RelativeFrame::Inertial));
    if (!rel) return std::unexpected(rel.error());
    const Eigen::Vector3d d = rel->position.to_eigen();
    const Eigen::Vector3d w = rel->velocity->to_eigen();
    const double rho = d.norm();
    if (!std::isfinite(rho))
        return std::unexpected(ObservationError(
            fmt::format("expected observation range is non-finite ({}) at {} (diverged prediction or bad ephemeris)",
                        text::plain(rho), observer->epoch.to_iso())));
    // A norm cannot be negative, so a zero range is the only non-positive case left to reject.
    if (rho == 0.0)
        return std::unexpected(ObservationError(fmt::format(
            "expected observation range is non-positive ({} km) at {} (bad geometry)", text::plain(rho),
            observer->epoch.to_iso())));

    // Second path of a signal measurement.
    const auto& signal = observation.signal_measurement;
    double rho2 = 0.0;
    std::optional<double> rho2_rate;
    elements::CartesianVector second_position;
    // rho2 is the range from the second origin to the target. Its rate is formed only for a
    // nonzero range and a second origin that has velocity, so the FDOA and bistatic rate channels
    // below can drop out.
    if (signal) {
        auto second = residual_in_frame(signal->second_origin_state, frame);
        if (!second) return std::unexpected(second.error());
        second_position = second->position;
        const Eigen::Vector3d d2 = expected->position.to_eigen() - second->position.to_eigen();
        rho2 = d2.norm();
        if (rho2 * rho2 > 0.0 && second->velocity)
            rho2_rate = d2.dot(expected->velocity->to_eigen() - second->velocity->to_eigen()) / rho2;
    }

    // Angular geometry, retarded when the correction is on.
    const bool angular = obs.right_ascension || obs.declination || obs.right_ascension_rate || obs.declination_rate;
    const Eigen::Vector3d v_target = expected->velocity->to_eigen();
    std::optional<LightTimeGeometry> geometry;
    Eigen::Vector3d du = Eigen::Vector3d::Zero();
    double ra_e = 0.0;
    double dec_e = 0.0;
    // This is the geometric direction. It is replaced by the retarded direction only when
    // light-time correction is on.
    Eigen::Vector3d u_e = d / rho;
    if (angular) {
        auto g = light_time_geometry(observation.light_time_correction, d, w, v_target);
        if (!g) return std::unexpected(g.error());
        const Eigen::Vector3d& pr = g->retarded_position;
        ra_e = std::atan2(pr.y(), pr.x());
        dec_e = std::atan2(pr.z(), std::hypot(pr.x(), pr.y()));
        // du is the gap between the geometric and the retarded direction. Adding it to the
        // observed direction moves the closure point back into the reception-epoch geometry that
        // ric_closure compares with.
        if (observation.light_time_correction) {
            u_e = unit_of(ra_e, dec_e);
            du = d / rho - u_e;
        }
        geometry = std::move(*g);
    } else if (observation.light_time_correction && !std::isfinite(v_target.squaredNorm())) {
        return std::unexpected(light_time_geometry(true, d, w, v_target).error());
    }

    // Closure point relative to the observer.
    Eigen::Vector3d p = d;
    // A bistatic range is the whole path rho + rho2, so its excess is laid along the first line of
    // sight. With rho 1000, rho2 1500 and a range of 2510, k = 1.01 and p lies 10 km beyond the
    // target.
    if (signal && obs.range) {
        const double k = (*obs.range - (rho + rho2)) / rho + 1.0;
        p = k * d;
    } else if (obs.right_ascension && obs.declination) {
        const double len = obs.range.value_or(rho);
        p = len * (unit_of(*obs.right_ascension, *obs.declination) + du);
    } else if (obs.range) {
        p = *obs.range * d / rho;
    }

    const double rho_rate = d.dot(w) / rho;
    // A bistatic rate exists only with the second path's rate.
    const bool bistatic_rate = signal && obs.range_rate;
    // This is false only for a bistatic rate without a second-path rate, and then range_rate stays
    // absent.
    const bool rate_known = !bistatic_rate || rho2_rate.has_value();
    const double expected_rate = bistatic_rate && rho2_rate ? rho_rate + *rho2_rate : rho_rate;
    const double expected_range = signal && obs.range ? rho + rho2 : rho;

    ObservationResidual out;
    const bool closes = obs.range || obs.right_ascension || obs.declination;
    // A closure needs a channel that constrains position. Otherwise out keeps its defaults and
    // cross_line_of_sight stays absent unless the TDOA step below fills it.
    if (closes) {
        const elements::CartesianState observed{observer->epoch, observer->position + elements::CartesianVector::from_eigen(p),
                                                expected->velocity, std::nullopt, observer->reference_frame};
        auto closure = ric_closure(observed, *expected);
        if (!closure) return std::unexpected(closure.error());
        out = std::move(*closure);
    }

    // The RA and dec deltas need the geometry, which exists only when some angle channel is
    // present.
    if (obs.right_ascension && geometry) out.right_ascension = math::wrap_delta_angle(*obs.right_ascension - ra_e);
    if (obs.declination && geometry) out.declination = *obs.declination - dec_e;
    if (obs.range) out.range = *obs.range - expected_range;
    if (obs.range_rate && rate_known) out.range_rate = *obs.range_rate - expected_rate;
    if (geometry && (obs.right_ascension_rate || obs.declination_rate)) {
        const auto rates = elements::topocentric_rates(elements::CartesianVector::from_eigen(geometry->retarded_position),
                                                       elements::CartesianVector::from_eigen(geometry->retarded_velocity));
        if (obs.right_ascension_rate && rates.right_ascension_rate)
            out.right_ascension_rate = *obs.right_ascension_rate - *rates.right_ascension_rate;
        if (obs.declination_rate && rates.declination_rate)
            out.declination_rate = *obs.declination_rate - *rates.declination_rate;
    }
    if (obs.right_ascension && obs.declination)
        out.angle = std::acos(std::clamp(unit_of(*obs.right_ascension, *obs.declination).dot(u_e), -1.0, 1.0));
    if (out.right_ascension_rate && out.declination_rate && obs.declination) {
        const double a = std::cos(*obs.declination) * *out.right_ascension_rate;
        // The cos(dec) factor turns the RA rate into a great-circle rate. At dec 60° with a 2e-5
        // rad/s RA delta and no dec delta, the result is 1e-5 rad/s.
        out.angular_rate = std::sqrt(a * a + *out.declination_rate * *out.declination_rate);
    }
    // The expected TDOA is the path difference (rho2 - rho) / c.
    if (signal && signal->tdoa) out.tdoa = *signal->tdoa - (rho2 - rho) / constants::SPEED_OF_LIGHT_KM_PER_S;
    // The expected FDOA is the transmission frequency over c times the difference of the two range
    // rates. It needs the second-path rate.
    if (signal && signal->fdoa && signal->transmission_frequency && rho2_rate)
        out.fdoa = *signal->fdoa -
                   (*signal->transmission_frequency / constants::SPEED_OF_LIGHT_KM_PER_S) * (*rho2_rate - rho_rate);

    // A TDOA-only observation gets its miss distance from the TDOA residual instead of from a
    // closure.
    if (!closes && out.tdoa)
        out.cross_line_of_sight = tdoa_cross_line_of_sight(expected->position, observer->position, second_position, *out.tdoa);
    // Set here because a residual without a closure would otherwise keep its default epoch.
    out.epoch = observer->epoch;
    return out;
}

}  // namespace tarvelo::bodies
