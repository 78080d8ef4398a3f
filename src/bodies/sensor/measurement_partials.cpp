/*
 * Predicts each present measurement channel of an observation from an object state and, on
 * request, a 6-column Jacobian row for each prediction with respect to the object's position and
 * velocity. The object, the observer and any second sensor are first brought into the
 * observation's frame. Angular channels use the light-time retarded geometry; range, range rate,
 * TDOA and FDOA use the instantaneous geometric vectors. Rows follow present_channels order, so
 * they line up with weighted_measurements.
 */
#include "bodies/sensor/measurement_partials.hpp"

#include <cmath>

#include "bodies/sensor/light_time.hpp"
#include "bodies/sensor/measurement_channels.hpp"
#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace {

using PartialRow = Eigen::Matrix<double, 1, 6>;

ObservationError error(const char* text) { return ObservationError(text); }

std::expected<elements::CartesianState, ObservationError> in_frame(const elements::CartesianState& state,
                                                                   frames::ReferenceFrame frame) {
    // When the frame already matches, the state is returned without conversion.
    if (state.reference_frame == frame) return state;
    auto moved = state.to_reference_frame(frame, PerformancePriority::Balanced);
    if (!moved) return std::unexpected(ObservationError(moved.error().message()));
    return std::move(*moved);
}

// Rows with respect to the object's state from partials a = d(value)/dPr and b = d(value)/dWr.
PartialRow angular_partial_row(const LightTimeGeometry& g, const Eigen::Vector3d& a) {
    // The position half is a^T M by the chain rule through Pr, and the velocity half scales it by
    // -tau. With light time off (tau = 0, M = I) the row is just [a, 0].
    const Eigen::RowVector3d am = a.transpose() * g.position_partial;
    PartialRow row;
    row << am, -g.tau * am;
    return row;
}

PartialRow angular_rate_partial_row(const LightTimeGeometry& g, const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    const Eigen::RowVector3d am = a.transpose() * g.position_partial;
    const double bv = b.dot(g.target_velocity);
    PartialRow row;
    // Wr = W - tau_rate V, so tau_rate's dependence on the target enters as -(b·V) times g1 and
    // g2. The velocity half also carries (1 - tau_rate) b because W contains the target velocity.
    // With instantaneous geometry the row reduces to [a, b].
    row << am - bv * g.g1.transpose(), (1.0 - g.tau_rate) * b.transpose() - g.tau * am - bv * g.g2.transpose();
    return row;
}

}  // namespace

std::expected<MeasurementPrediction, ObservationError> measurement_partials(const Observation& observation,
                                                                           const elements::CartesianState& object_in,
                                                                           bool with_jacobian) {
    const auto& topo = observation.topocentric_state;
    const frames::ReferenceFrame frame = topo.reference_frame;
    auto object = in_frame(object_in, frame);
    if (!object) return std::unexpected(object.error());
    auto observer = in_frame(topo.origin_state, frame);
    if (!observer) return std::unexpected(observer.error());
    auto rel = object->relative_to(*observer, frames::RelativeFrame::Inertial);
    if (!rel) return std::unexpected(ObservationError(rel.error().message()));
    const Eigen::Vector3d d = rel->position.to_eigen();
    const Eigen::Vector3d w = rel->velocity->to_eigen();
    const double rho = d.norm();
    // The negated comparison also rejects a NaN range.
    if (!(rho >= 1e-9) || !std::isfinite(rho))
        return std::unexpected(error("satellite too close to observer or state not finite"));
    const Eigen::Vector3d u = d / rho;
    const double rho_rate = d.dot(w) / rho;
    const Eigen::Vector3d v = object->velocity->to_eigen();

    const PresentChannels channels = present_channels(observation);
    std::optional<LightTimeGeometry> geometry;
    // Light time is solved only when an angular channel is present; only those cases dereference
    // geometry.
    if (channels.has_angular()) {
        auto g = light_time_geometry(observation.light_time_correction, d, w, v);
        if (!g) return std::unexpected(g.error());
        geometry = std::move(*g);
    }

    const auto& signal = observation.signal_measurement;
    // The zero defaults keep the second-sensor quantities defined without a signal; Tdoa and Fdoa
    // are present only when a signal exists.
    Eigen::Vector3d d2 = Eigen::Vector3d::Zero();
    Eigen::Vector3d u2 = Eigen::Vector3d::Zero();
    double rho2 = 0.0;
    std::optional<Eigen::Vector3d> w2;
    double rho2_rate = 0.0;
    if (signal) {
        auto second = in_frame(signal->second_origin_state, frame);
        if (!second) return std::unexpected(second.error());
        // d2 runs from the second sensor to the object, the same sense as d, so u2 and u have
        // matching signs in the bistatic sums.
        d2 = object->position.to_eigen() - second->position.to_eigen();
        rho2 = d2.norm();
        if (!(rho2 >= 1e-9)) return std::unexpected(error("satellite too close to second sensor"));
        u2 = d2 / rho2;
        // w2 is set only when the second sensor has a velocity; bistatic range rate and FDOA
        // return errors without it.
        if (second->velocity) {
            w2 = v - second->velocity->to_eigen();
            rho2_rate = d2.dot(*w2) / rho2;
        }
    }

    MeasurementPrediction out;
    out.values.reserve(channels.size());
    // The Jacobian has one row per present channel and columns for position then velocity.
    if (with_jacobian) out.jacobian.emplace(static_cast<Eigen::Index>(channels.size()), 6);
    Eigen::Index index = 0;
    const auto put = [&](double value, const PartialRow& row) {
        out.values.push_back(value);
        if (with_jacobian) out.jacobian->row(index) = row;
        ++index;
    };
    // Both lambdas advance the index, so it always equals the number of values pushed so far.
    const auto put_value = [&](double value) {
        out.values.push_back(value);
        ++index;
    };
    const Eigen::Vector3d zero3 = Eigen::Vector3d::Zero();

    for (const MeasurementChannel channel : channels) {
        switch (channel) {
            case MeasurementChannel::RightAscension: {
                const Eigen::Vector3d& pr = geometry->retarded_position;
                const double h2 = pr.x() * pr.x() + pr.y() * pr.y();
                const double value = std::atan2(pr.y(), pr.x());
                if (!with_jacobian) {
                    put_value(value);
                    break;
                }
                // d atan2(y, x)/dPr = (-y, x, 0)/h2; for example Pr = (1, 1, 0) gives a = (-0.5,
                // 0.5, 0). Near the pole (h2 <= 1e-9) the row is zero while the value is still
                // reported.
                put(value, h2 > 1e-9 ? angular_partial_row(*geometry, Eigen::Vector3d(-pr.y(), pr.x(), 0.0) / h2)
                                     : PartialRow::Zero());
                break;
            }
            case MeasurementChannel::Declination: {
                const Eigen::Vector3d& pr = geometry->retarded_position;
                const double h2 = pr.x() * pr.x() + pr.y() * pr.y();
                const double h = std::sqrt(h2);
                const double r2 = h2 + pr.z() * pr.z();
                const double value = std::atan2(pr.z(), h);
                if (!with_jacobian) {
                    put_value(value);
                    break;
                }
                // This is the gradient of atan2(z, h) with respect to Pr, with a zero row when h
                // is below 1e-9.
                put(value, h > 1e-9 ? angular_partial_row(*geometry, Eigen::Vector3d(-pr.z() * pr.x() / (h * r2),
                                                                                     -pr.z() * pr.y() / (h * r2),
                                                                                     h / r2))
                                    : PartialRow::Zero());
                break;
            }
            case MeasurementChannel::Range: {
                PartialRow row;
                if (signal) {
                    // The bistatic range is the sum of the observer-to-object and
                    // object-to-second-sensor distances, so its position gradient is u + u2.
                    row << (u + u2).transpose(), zero3.transpose();
                    put(rho + rho2, row);
                } else {
                    row << u.transpose(), zero3.transpose();
                    put(rho, row);
                }
                break;
            }
            case MeasurementChannel::RangeRate: {
                PartialRow row;
                // The range rate's position gradient is the part of W perpendicular to u, divided
                // by rho.
                const Eigen::Vector3d dpos = (w - rho_rate * u) / rho;
                if (signal) {
                    if (!w2)
                        return std::unexpected(
                            error("bistatic range-rate requires velocity on satellite and second sensor"));
                    row << (dpos + (*w2 - rho2_rate * u2) / rho2).transpose(), (u + u2).transpose();
                    put(rho_rate + rho2_rate, row);
                } else {
                    row << dpos.transpose(), u.transpose();
                    put(rho_rate, row);
                }
                break;
            }
            case MeasurementChannel::RightAscensionRate: {
                const Eigen::Vector3d& pr = geometry->retarded_position;
                const Eigen::Vector3d& wr = geometry->retarded_velocity;
                const double h2 = pr.x() * pr.x() + pr.y() * pr.y();
                // Unlike RA, the rate value itself divides by h2, so no zero-row fallback exists
                // and the call fails instead.
                if (h2 <= 1e-9)
                    return std::unexpected(error("RA rate singularity: satellite near observer zenith/nadir"));
                const double value = (pr.x() * wr.y() - pr.y() * wr.x()) / h2;
                if (!with_jacobian) {
                    put_value(value);
                    break;
                }
                // By the quotient rule, a = d(value)/dPr and b = d(value)/dWr, the inputs
                // angular_rate_partial_row expects.
                const Eigen::Vector3d a((wr.y() - 2.0 * pr.x() * value) / h2, (-wr.x() - 2.0 * pr.y() * value) / h2,
                                        0.0);
                const Eigen::Vector3d b(-pr.y() / h2, pr.x() / h2, 0.0);
                put(value, angular_rate_partial_row(*geometry, a, b));
                break;
            }
            case MeasurementChannel::DeclinationRate: {
                const Eigen::Vector3d& pr = geometry->retarded_position;
                const Eigen::Vector3d& wr = geometry->retarded_velocity;
                const double x = pr.x(), y = pr.y(), z = pr.z();
                const double h2 = x * x + y * y;
                const double h = std::sqrt(h2);
                const double r2 = h2 + z * z;
                if (h <= 1e-9 || std::sqrt(r2) <= 1e-9) return std::unexpected(error("Dec rate singularity"));
                const double hv = x * wr.x() + y * wr.y();
                const double n = h2 * wr.z() - z * hv;
                const double den = h * r2;
                const double value = n / den;
                if (!with_jacobian) {
                    put_value(value);
                    break;
                }
                const double den2 = den * den;
                // With value = n/den and den = h r2, k collects the derivative of den with respect
                // to x or y divided by that coordinate, multiplied by n.
                const double k = n * (2.0 * h2 + r2) / h;
                const Eigen::Vector3d a(((2.0 * wr.z() * x - z * wr.x()) * den - k * x) / den2,
                                        ((2.0 * wr.z() * y - z * wr.y()) * den - k * y) / den2,
                                        (-hv * den - 2.0 * n * z * h) / den2);
                const Eigen::Vector3d b(-z * x / den, -z * y / den, h / r2);
                put(value, angular_rate_partial_row(*geometry, a, b));
                break;
            }
            case MeasurementChannel::Tdoa: {
                PartialRow row;
                // TDOA is positive when the object is farther from the second sensor. For example,
                // rho = 1000 km and rho2 = 1300 km give 300/299792.458, about 1.0007e-3 s.
                row << ((u2 - u) / constants::SPEED_OF_LIGHT_KM_PER_S).transpose(), zero3.transpose();
                put((rho2 - rho) / constants::SPEED_OF_LIGHT_KM_PER_S, row);
                break;
            }
            case MeasurementChannel::Fdoa: {
                if (!w2) return std::unexpected(error("FDOA requires velocity on satellite and second sensor"));
                // scale = f/c turns the range-rate difference into a frequency difference in the
                // units of transmission_frequency.
                const double scale = *signal->transmission_frequency / constants::SPEED_OF_LIGHT_KM_PER_S;
                PartialRow row;
                row << (scale * ((*w2 - rho2_rate * u2) / rho2 - (w - rho_rate * u) / rho)).transpose(),
                    (scale * (u2 - u)).transpose();
                put(scale * (rho2_rate - rho_rate), row);
                break;
            }
        }
    }
    return out;
}

}  // namespace tarvelo::bodies
