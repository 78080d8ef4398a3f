/*
 * Decides which measurement channels an observation carries and pairs each measured value with a
 * weight. present_channels appends channels in enum order, so every consumer that iterates its
 * result sees the same row order. weighted_measurements walks that list and reads only values the
 * list marks as present.
 */
#include "bodies/sensor/measurement_channels.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarvelo::bodies {

bool PresentChannels::has_angular() const {
    // Only the four angle and angle-rate channels count; measurement_partials uses this to decide
    // whether to solve light time.
    return std::any_of(begin(), end(), [](MeasurementChannel c) {
        return c == MeasurementChannel::RightAscension || c == MeasurementChannel::Declination ||
               c == MeasurementChannel::RightAscensionRate || c == MeasurementChannel::DeclinationRate;
    });
}

PresentChannels present_channels(const Observation& o) {
    const auto& e = o.topocentric_state.elements;
    const auto& s = o.signal_measurement;
    PresentChannels out;
    // Each of the eight add calls appends at most once, so count never exceeds the array's eight
    // slots.
    const auto add = [&out](bool present, MeasurementChannel c) {
        if (present) out.channels[out.count++] = c;
    };
    add(e.right_ascension.has_value(), MeasurementChannel::RightAscension);
    add(e.declination.has_value(), MeasurementChannel::Declination);
    add(e.range.has_value(), MeasurementChannel::Range);
    add(e.range_rate.has_value(), MeasurementChannel::RangeRate);
    add(e.right_ascension_rate.has_value(), MeasurementChannel::RightAscensionRate);
    add(e.declination_rate.has_value(), MeasurementChannel::DeclinationRate);
    // TDOA needs only the signal and its tdoa. FDOA also needs the transmission frequency, because
    // its prediction scales by it.
    add(s && s->tdoa, MeasurementChannel::Tdoa);
    add(s && s->fdoa && s->transmission_frequency, MeasurementChannel::Fdoa);
    return out;
}

WeightedMeasurements weighted_measurements(const Observation& o) {
    const auto& e = o.topocentric_state.elements;
    const auto& n = o.sensor;
    // h is |cos dec|, floored at 1e-6 so that near-pole RA weights stay finite, and it is 1 when
    // declination is not measured. Example: dec = 60 degrees and angular_noise 1e-5 rad give an RA
    // sigma of 2e-5 and a weight of 2.5e9.
    const double h = e.declination ? std::max(std::abs(std::cos(*e.declination)), 1e-6) : 1.0;
    const auto weight = [](const std::optional<double>& noise, double divisor) {
        if (!noise) return 1.0;
        const double sigma = *noise / divisor;
        // A zero, negative or non-finite sigma gives weight 1, the same as having no noise figure
        // at all.
        return sigma > 0.0 && std::isfinite(sigma) ? 1.0 / (sigma * sigma) : 1.0;
    };
    const PresentChannels channels = present_channels(o);
    WeightedMeasurements out;
    out.values.reserve(channels.size());
    out.weights.reserve(channels.size());
    // The values and weights are pushed in present_channels order, so index i of both vectors is
    // the same channel.
    for (const MeasurementChannel c : channels) {
        switch (c) {
            case MeasurementChannel::RightAscension:
                out.values.push_back(*e.right_ascension);
                out.weights.push_back(weight(n.angular_noise, h));
                break;
            case MeasurementChannel::Declination:
                out.values.push_back(*e.declination);
                out.weights.push_back(weight(n.angular_noise, 1.0));
                break;
            case MeasurementChannel::Range:
                out.values.push_back(*e.range);
                out.weights.push_back(weight(n.range_noise, 1.0));
                break;
            case MeasurementChannel::RangeRate:
                out.values.push_back(*e.range_rate);
                out.weights.push_back(weight(n.range_rate_noise, 1.0));
                break;
            case MeasurementChannel::RightAscensionRate:
                out.values.push_back(*e.right_ascension_rate);
                out.weights.push_back(weight(n.angular_rate_noise, h));
                break;
            case MeasurementChannel::DeclinationRate:
                out.values.push_back(*e.declination_rate);
                out.weights.push_back(weight(n.angular_rate_noise, 1.0));
                break;
            case MeasurementChannel::Tdoa:
                // Tdoa is listed only when signal_measurement and its tdoa exist, so both
                // dereferences read set values; the same holds for Fdoa below.
                out.values.push_back(*o.signal_measurement->tdoa);
                out.weights.push_back(weight(n.tdoa_noise, 1.0));
                break;
            case MeasurementChannel::Fdoa:
                out.values.push_back(*o.signal_measurement->fdoa);
                out.weights.push_back(weight(n.fdoa_noise, 1.0));
                break;
        }
    }
    return out;
}

}  // namespace tarvelo::bodies
