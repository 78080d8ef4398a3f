#pragma once
// Seeded one-sigma execution errors of a burn: its magnitude, its pointing and its timing.
// The draws of one burn depend only on the seed, the planned epoch and a label (the
// satellite's id), so a run reproduces on any worker count and two burns draw apart.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bodies/satellite/maneuver.hpp"

namespace tarvelo::events {

struct BurnDispersion {
    double magnitude_sigma = 0.0;  // fraction of the delta-v magnitude
    double pointing_sigma = 0.0;   // rad, per transverse axis
    double timing_sigma = 0.0;     // s
    std::uint64_t seed = 0;

    // Fails, naming the first sigma that is negative or not finite.
    [[nodiscard]] static std::expected<BurnDispersion, std::string> create(double magnitude_sigma,
                                                                           double pointing_sigma,
                                                                           double timing_sigma, std::uint64_t seed);

    // The dispersed copy of `burn`; the burn itself without a dispersion or with all sigmas zero.
    [[nodiscard]] static bodies::Maneuver sample(const bodies::Maneuver& burn, std::string_view label,
                                                 const std::optional<BurnDispersion>& dispersion);
};

// A separation whose impulse (TEME, km/s) is dispersed as a TEME burn labelled by the parent's
// id; a zero impulse is never dispersed, not even in timing.
[[nodiscard]] std::expected<bodies::SeparationEvent, propagation::PropagationError> separate_with_dispersion(
    bodies::Satellite& parent, time::ModifiedJulianDate epoch, const std::array<double, 3>& delta_v,
    const std::string& child_id, double child_mass, const std::optional<BurnDispersion>& dispersion);

}  // namespace tarvelo::events
