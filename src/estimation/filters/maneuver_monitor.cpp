/*
 * Keeps, per sensor ID, a running score of how far each measurement channel's standardised
 * innovations drift in one direction, and records when that score first reaches the detection
 * threshold. update converts each usable diagonal innovation into a z-value in its channel's slot.
 * It shrinks all sixteen accumulators by how long the sensor has been silent, adds each fresh
 * z-value weighted by its channel's own sample spacing, and takes the largest accumulator as the
 * score. The query methods only read the per-sensor map, and reset empties it together with the
 * last time-conversion error.
 */
#include "estimation/filters/maneuver_monitor.hpp"

#include <algorithm>
#include <cmath>

#include "bodies/sensor/measurement_channels.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {

// The result is the span's days times 86400 plus its nanoseconds times 1e-9, so 1 day and 5e8 ns
// give 86400.5 s. A failed conversion stores its message for last_time_error() and returns
// nothing, which update treats as full decay and full weight.
std::optional<double> ManeuverMonitor::elapsed(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to) {
    const auto span = eop::elapsed(to, from);
    if (!span) {
        last_time_error_ = span.error().message();
        return std::nullopt;
    }
    const double seconds = static_cast<double>(span->days) * 86400.0 + static_cast<double>(span->nanoseconds) * 1e-9;
    return std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
}

void ManeuverMonitor::update(const bodies::Observation& observation, const Eigen::VectorXd& innovation,
                             const Eigen::MatrixXd& innovation_covariance) {
    const auto m = static_cast<std::size_t>(innovation.size());
    if (m == 0) return;
    const auto present = bodies::present_channels(observation);
    // Only rows covered by the innovation, the present-channel list and both covariance dimensions
    // are read; any extra rows of a longer input are ignored.
    const std::size_t n = std::min({m, present.size(), static_cast<std::size_t>(innovation_covariance.rows()),
                                    static_cast<std::size_t>(innovation_covariance.cols())});
    if (n == 0) return;
    std::array<std::optional<double>, 8> z{};
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
        const auto i = static_cast<Eigen::Index>(k);
        const double s = innovation_covariance(i, i);
        // The negated comparison also skips a NaN variance, and a zero variance is never divided
        // by.
        if (!(s > 0.0)) continue;
        const double sigma = std::sqrt(s);
        const double standardised = innovation[i] / sigma;
        if (!std::isfinite(sigma) || !std::isfinite(standardised)) continue;
        // Row k is stored in the slot of the channel it measures, so accumulators follow channels,
        // not row positions, when an observation carries only some channels.
        z[static_cast<std::size_t>(present.channels[k])] = standardised;
        any = true;
    }
    auto found = sensors_.find(observation.sensor.id);
    if (found == sensors_.end()) {
        // A sensor is only added once it yields a usable z-value. Its last_epoch starts at this
        // epoch, so the first decay sees zero elapsed time and keeps the (zero) accumulators.
        if (!any) return;
        SensorManeuverMonitor fresh;
        fresh.last_epoch = observation.epoch();
        found = sensors_.emplace(observation.sensor.id, fresh).first;
    }
    SensorManeuverMonitor& monitor = found->second;
    const auto dt = elapsed(monitor.last_epoch, observation.epoch());
    // Example: 1800 s since the sensor's last update gives exp(-0.5) ≈ 0.61. A gap of 3600 s or
    // more, or one that cannot be measured, gives 0 and wipes all evidence.
    const double decay = dt && *dt < DECAY_TIME ? std::exp(-*dt / DECAY_TIME) : 0.0;
    monitor.last_epoch = observation.epoch();
    for (std::size_t c = 0; c < 8; ++c) {
        monitor.positive[c] *= decay;
        monitor.negative[c] *= decay;
    }
    for (std::size_t c = 0; c < 8; ++c) {
        if (!z[c]) continue;
        double weight = 1.0;
        if (const auto& previous = monitor.channel_epochs[c]) {
            const auto dtc = elapsed(*previous, observation.epoch());
            // Samples closer than FULL_WEIGHT_SPACING count in proportion, so a channel sampled 3
            // s after its last sample adds half an increment. A channel's first sample, or one
            // whose spacing cannot be measured, counts fully.
            weight = dtc ? std::min(*dtc / FULL_WEIGHT_SPACING, 1.0) : 1.0;
        }
        monitor.channel_epochs[c] = observation.epoch();
        // Each side subtracts SLACK before adding and floors at zero. With z = 3 and weight 1,
        // positive grows by 2 while negative gets -4 and stays at 0.
        monitor.positive[c] = std::max(monitor.positive[c] + weight * (*z[c] - SLACK), 0.0);
        monitor.negative[c] = std::max(monitor.negative[c] + weight * (-*z[c] - SLACK), 0.0);
    }
    double score = 0.0;
    for (std::size_t c = 0; c < 8; ++c)
        for (const double a : {monitor.positive[c], monitor.negative[c]})
            if (!std::isnan(a)) score = std::max(score, a);
    monitor.score = score;
    // Only the first crossing is recorded; later crossings leave the stored epoch in place.
    if (score >= DETECTION_THRESHOLD && !monitor.detection_epoch) monitor.detection_epoch = observation.epoch();
}

std::optional<double> ManeuverMonitor::score(const std::string& sensor_id) const {
    const auto* monitor = sensor(sensor_id);
    if (!monitor) return std::nullopt;
    return monitor->score;
}

bool ManeuverMonitor::detected(const std::string& sensor_id) const {
    const auto* monitor = sensor(sensor_id);
    return monitor && monitor->detection_epoch.has_value();
}

std::optional<time::ModifiedJulianDate> ManeuverMonitor::detection_epoch(const std::string& sensor_id) const {
    const auto* monitor = sensor(sensor_id);
    if (!monitor) return std::nullopt;
    return monitor->detection_epoch;
}

// The returned pointer refers into the map and is only meaningful until the next update that adds
// a sensor or the next reset.
const SensorManeuverMonitor* ManeuverMonitor::sensor(const std::string& sensor_id) const {
    const auto found = sensors_.find(sensor_id);
    return found == sensors_.end() ? nullptr : &found->second;
}

void ManeuverMonitor::reset() {
    sensors_.clear();
    last_time_error_.reset();
}

}  // namespace tarvelo::estimation
