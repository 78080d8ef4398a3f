/*
 * Each function returns its input magnitude plus one logarithmic correction, so composing them
 * adds their corrections; normalize_vismag feeds the range-corrected value into the phase step.
 */
#include "bodies/photometry/visual_magnitude.hpp"

#include <cmath>

namespace tarvelo::bodies {

namespace {
// Falls from 1 at zero phase to 0 at π, where the phase correction becomes infinite.
double phase_factor(double phase) { return (std::cos(phase) + 1.0) * 0.5; }
}  // namespace

double normalize_vismag_to_range(double vismag, double obs_range, double std_range) {
    return std::log10(obs_range / std_range) * -5.0 + vismag;
}

double normalize_vismag_to_phase(double vismag, double obs_phase, double std_phase) {
    return std::log10(phase_factor(obs_phase) / phase_factor(std_phase)) * 2.5 + vismag;
}

double normalize_vismag(double vismag, double obs_range, double std_range, double obs_phase, double std_phase) {
    return normalize_vismag_to_phase(normalize_vismag_to_range(vismag, obs_range, std_range), obs_phase, std_phase);
}

double vismag_from_relative_flux(double ref_vismag, double ref_flux, double target_flux) {
    return std::log10(target_flux / ref_flux) * -2.5 + ref_vismag;
}

}  // namespace tarvelo::bodies
