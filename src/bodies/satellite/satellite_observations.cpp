/*
 * Forms noiseless observations of a satellite and summarizes how far observations sit from it.
 * observation_at_epoch builds topocentric elements either geocentrically or from a site through
 * topocentric_to_satellite, then hands them, with the observer origin and the target state, to
 * light_time_corrected_state. Both RMS functions start from get_residuals: residual_rms averages
 * the squared cross-line-of-sight closures, while weighted_residual_rms pairs each residual's
 * channel values with per-channel weights taken from the measuring sensor's noise, the two lists
 * being built in one shared channel order.
 */
#include "bodies/satellite/satellite_observations.hpp"

#include <algorithm>
#include <cmath>

#include "bodies/satellite/observation_residuals.hpp"
#include "bodies/satellite/site_geometry.hpp"
#include "bodies/sensor/light_time.hpp"
#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double PI = constants::PI;

// 1 / sigma^2 for a declared finite positive sigma, else 1.
double weight(std::optional<double> sigma, double scale = 1.0) {
    // A missing, non-finite, zero or negative sigma weighs 1; NaN is caught too, since !(sigma >
    // 0) holds for it.
    if (!sigma || !std::isfinite(*sigma) || !(*sigma > 0.0)) return 1.0;
    // Dividing by scale first gives scale^2 / sigma^2: sigma 0.001 with scale 0.5 gives s = 0.002
    // and a weight of 250000.
    const double s = *sigma / scale;
    return 1.0 / (s * s);
}

// One weight per channel the observation carries, in the fixed channel order.
std::vector<double> weights(const Observation& o) {
    const auto& e = o.topocentric_state.elements;
    // Right ascension channels are scaled by |cos dec|, so their weight is cos^2(dec) / sigma^2,
    // the on-sky size of an RA error; the 1e-6 floor keeps the weight finite near the poles, and 1
    // is used when no declination is carried.
    const double m = e.declination ? std::max(std::abs(std::cos(*e.declination)), 1e-6) : 1.0;
    const Sensor& s = o.sensor;
    // The push order must match the order in which values() emits residual channels, because
    // weighted_residual_rms pairs the two lists by position.
    std::vector<double> w;
    if (e.right_ascension) w.push_back(weight(s.angular_noise, m));
    if (e.declination) w.push_back(weight(s.angular_noise));
    if (e.range) w.push_back(weight(s.range_noise));
    if (e.range_rate) w.push_back(weight(s.range_rate_noise));
    if (e.right_ascension_rate) w.push_back(weight(s.angular_rate_noise, m));
    if (e.declination_rate) w.push_back(weight(s.angular_rate_noise));
    if (o.signal_measurement && o.signal_measurement->tdoa) w.push_back(weight(s.tdoa_noise));
    if (o.signal_measurement && o.signal_measurement->fdoa) w.push_back(weight(s.fdoa_noise));
    return w;
}

// Present residual channels in the same order as weights(). The right ascension difference is
// wrapped into [-PI, PI), so a residual near 2*PI counts as a small one: 3.5 rad gives fmod(6.64,
// 6.28) = 0.36, and 0.36 - PI = -2.78, which equals 3.5 - 2*PI.
std::vector<double> values(const ObservationResidual& r) {
    std::vector<double> v;
    if (r.right_ascension) {
        double w = std::fmod(*r.right_ascension + PI, 2 * PI);
        // fmod keeps the sign of its first argument, so a negative sum needs one 2*PI added.
        if (w < 0.0) w += 2 * PI;
        v.push_back(w - PI);
    }
    for (const auto* c : {&r.declination, &r.range, &r.range_rate, &r.right_ascension_rate, &r.declination_rate,
                          &r.tdoa, &r.fdoa})
        if (*c) v.push_back(**c);
    return v;
}

}  // namespace

std::expected<Observation, std::string> observation_at_epoch(Satellite& satellite, const Sensor& sensor,
                                                             const ModifiedJulianDate& epoch,
                                                             const std::optional<elements::GeodeticPosition>& observer,
                                                             frames::ReferenceFrame frame) {
    // The default origin is the frame's zero point with a zero velocity; it is used as is only
    // when there is no observer.
    CartesianState origin{epoch, {}, elements::CartesianVector{}, std::nullopt, frame};
    elements::TopocentricElements el;
    if (!observer) {
        auto state = satellite.get_state_at_epoch(epoch, frame);
        if (!state) return std::unexpected(state.error().message());
        const auto& p = state->position;
        // Geocentric look: range is |p|, right ascension and declination are the direction of p,
        // and the range rate is the radial part of the velocity, p·v / |p|, set only when the
        // state has a velocity.
        const double rho = std::sqrt((p.x * p.x + p.y * p.y) + p.z * p.z);
        el.range = rho;
        el.right_ascension = std::atan2(p.y, p.x);
        el.declination = std::atan2(p.z, std::sqrt(p.x * p.x + p.y * p.y));
        if (const auto& v = state->velocity) el.range_rate = ((p.x * v->x + p.y * v->y) + p.z * v->z) / rho;
    } else {
        const auto x = observer->to_earth_fixed();
        // The site is placed in ITRF with a zero velocity and converted only when another frame is
        // asked for, so the origin handed to the light-time correction is in the target's frame.
        origin = {epoch, {x[0], x[1], x[2]}, elements::CartesianVector{}, std::nullopt, frames::ReferenceFrame::ITRF};
        if (frame != frames::ReferenceFrame::ITRF) {
            auto converted = origin.to_reference_frame(frame, PerformancePriority::Balanced);
            if (!converted) return std::unexpected(converted.error().message());
            origin = std::move(*converted);
        }
        // This propagates a clone of the satellite; the target state below is read again from the
        // satellite itself.
        auto look = topocentric_to_satellite(*observer, epoch, satellite, frame);
        if (!look) return std::unexpected(look.error());
        el = *look;
    }
    auto target = satellite.get_state_at_epoch(epoch, frame);
    if (!target) return std::unexpected(target.error().message());
    // Both branches meet here: the uncorrected look, the origin and the target state go to the
    // light-time correction, and its result becomes the observation's elements.
    auto corrected = light_time_corrected_state(el, origin, *target);
    if (!corrected) return std::unexpected(corrected.error().message());
    return Observation::make(sensor, elements::TopocentricState{epoch, *corrected, frame, std::move(origin)});
}

std::expected<double, std::string> residual_rms(const Satellite& satellite,
                                                const std::vector<Observation>& observations) {
    // Empty input and an empty residual list are separate failures. Residuals without a closure
    // are skipped, not counted as zero: closures of 3 and 4 km give sqrt(25 / 2) ≈ 3.54 km.
    if (observations.empty()) return std::unexpected("no observations provided");
    auto residuals = get_residuals(satellite, observations);
    if (!residuals) return std::unexpected(residuals.error());
    if (residuals->empty()) return std::unexpected("observations did not produce residuals");
    double sum = 0.0;
    std::size_t n = 0;
    for (const auto& r : *residuals) {
        if (!r.cross_line_of_sight) continue;
        sum += *r.cross_line_of_sight * *r.cross_line_of_sight;
        ++n;
    }
    if (n == 0) return std::unexpected("no observation constrained position (no cross-line-of-sight closure)");
    return std::sqrt(sum / static_cast<double>(n));
}

std::expected<double, std::string> weighted_residual_rms(const Satellite& satellite,
                                                         const std::vector<Observation>& observations) {
    if (observations.empty()) return std::unexpected("no observations provided");
    auto residuals = get_residuals(satellite, observations);
    if (!residuals) return std::unexpected(residuals.error());
    // Residuals are matched to observations by index, so the two counts must agree.
    if (residuals->size() != observations.size())
        return std::unexpected("residual count does not match observation count");
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const auto v = values((*residuals)[i]);
        const auto w = weights(observations[i]);
        // Only as many channels as both lists hold are summed, paired by position. N counts the
        // summed channels over all observations, so an observation with more channels weighs more
        // in the mean.
        const std::size_t t = std::min(v.size(), w.size());
        for (std::size_t k = 0; k < t; ++k) sum += v[k] * (v[k] * w[k]);
        n += t;
    }
    if (n == 0) return std::unexpected("no weighted measurements available");
    return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace tarvelo::bodies
