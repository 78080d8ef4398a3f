#include "bodies/sensor/bistatic_link_budget.hpp"

namespace tarvelo::bodies {

double BistaticLinkBudget::max_range_product_squared(const Transmitter& transmitter) const noexcept {
    // (4 pi)^3 k with k = 1.380649e-23 J/K (exact in SI since 2019), held as one constant.
    constexpr double FOUR_PI_CUBED_K = 2.739762233112273e-20;
    const double lambda = transmitter.wavelength();
    const double numerator = (((receive_gain * transmitter.eirp) * lambda) * lambda) * target_rcs;
    const double denominator =
        (((system_noise_temperature * FOUR_PI_CUBED_K) * noise_bandwidth) * system_losses) * minimum_snr;
    return numerator / denominator * 1e-12;  // m^4 -> km^4
}

}  // namespace tarvelo::bodies
