/*
 * Rejects observations whose declination lies outside [-pi/2, pi/2], reporting only the first
 * offender by id.
 */
#include "estimation/tracklets/observation_angle_check.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::estimation {

bool declination_in_domain(const bodies::Observation& observation) {
    const auto& dec = observation.topocentric_state.elements.declination;
    // A missing or NaN declination passes here.
    return !dec || std::isnan(*dec) || std::abs(*dec) <= std::numbers::pi / 2.0;
}

std::expected<void, std::string> check_declinations(const std::vector<bodies::Observation>& observations) {
    for (const auto& o : observations) {
        if (declination_in_domain(o)) continue;
        return std::unexpected(fmt::format("declination of observation '{}' must lie in [-pi/2, pi/2]; got {} rad",
                                           o.id, text::plain(*o.topocentric_state.elements.declination)));
    }
    return {};
}

}  // namespace tarvelo::estimation
