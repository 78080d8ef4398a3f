#pragma once
// The measurement channels of an observation, in the one order that every measured-value
// vector, weight vector, prediction, innovation and Jacobian row follows. Presence comes from
// the observation's data alone; an absent channel is skipped, never read as zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bodies/sensor/observation.hpp"

namespace tarvelo::bodies {

enum class MeasurementChannel : std::uint8_t {
    RightAscension = 0,
    Declination,
    Range,
    RangeRate,
    RightAscensionRate,
    DeclinationRate,
    Tdoa,
    Fdoa,
};

// The present channels of one observation, in channel order, without allocation.
struct PresentChannels {
    std::array<MeasurementChannel, 8> channels{};
    std::size_t count = 0;

    [[nodiscard]] const MeasurementChannel* begin() const { return channels.data(); }
    [[nodiscard]] const MeasurementChannel* end() const { return channels.data() + count; }
    [[nodiscard]] std::size_t size() const { return count; }
    [[nodiscard]] bool has_angular() const;
};

[[nodiscard]] PresentChannels present_channels(const Observation& observation);

// The measured values of the present channels with their weights 1/sigma^2 (1.0 when the
// sensor has no positive finite noise for the channel); the right-ascension sigmas are divided
// by max(|cos dec|, 1e-6) when the declination is measured.
struct WeightedMeasurements {
    std::vector<double> values;
    std::vector<double> weights;
};

[[nodiscard]] WeightedMeasurements weighted_measurements(const Observation& observation);

}  // namespace tarvelo::bodies
