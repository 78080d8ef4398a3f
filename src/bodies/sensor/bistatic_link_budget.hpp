#pragma once
// The receiving side of the bistatic radar equation, reduced with one transmitter to the largest
// detectable product Rt * Rr of the transmitter-to-target and target-to-receiver ranges.
#include "bodies/sensor/transmitter.hpp"

namespace tarvelo::bodies {

// Gains, losses and signal-to-noise ratios are linear power ratios. The documented ranges
// (positive, losses >= 1) are not enforced: a bad field gives the IEEE result.
struct BistaticLinkBudget {
    double receive_gain = 0.0;              // linear
    double system_noise_temperature = 0.0;  // K
    double noise_bandwidth = 0.0;           // Hz
    double system_losses = 0.0;             // linear
    double minimum_snr = 0.0;               // linear, detection threshold
    double target_rcs = 0.0;                // m^2

    // A generic VHF/UHF passive-radar receiver, for illustration only.
    [[nodiscard]] static BistaticLinkBudget illustrative() { return {1000.0, 290.0, 1e6, 2.0, 10.0, 1.0}; }

    // (Rt Rr)max^2 [km^4] = P G lambda^2 sigma / ((4 pi)^3 k T B L S) at the detection threshold.
    // References: Willis, Bistatic Radar (2nd ed., SciTech, 2005), ch. 4, the bistatic range equation.
    [[nodiscard]] double max_range_product_squared(const Transmitter& transmitter) const noexcept;
};

}  // namespace tarvelo::bodies
