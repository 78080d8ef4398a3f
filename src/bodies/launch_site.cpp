/*
 * Checks the corridor bounds of a launch site and tests headings against the corridor, including
 * corridors that wrap through north.
 */
#include "bodies/launch_site.hpp"

#include <cmath>

#include "common/constants.hpp"
#include "common/float_text.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double TWO_PI = constants::TWO_PI;

std::optional<std::string> check_bound(const char* which, double value) {
    // Both comparisons are false for NaN, so NaN falls through to the error.
    if (value >= 0.0 && value < TWO_PI) return std::nullopt;
    return std::string("launch-site corridor ") + which + " azimuth " + text::plain(value) +
           " is outside the domain [0, 2π)";
}

}  // namespace

std::expected<LaunchSite, std::string> LaunchSite::make(elements::GeodeticPosition position, double corridor_min,
                                                        double corridor_max) {
    if (auto e = check_bound("min", corridor_min)) return std::unexpected(*e);
    if (auto e = check_bound("max", corridor_max)) return std::unexpected(*e);
    return LaunchSite{std::move(position), corridor_min, corridor_max};
}

bool LaunchSite::contains_azimuth(double azimuth) const noexcept {
    if (!std::isfinite(azimuth)) return false;
    double r = std::fmod(azimuth, TWO_PI);
    // fmod keeps the sign of its argument, so -pi/2 becomes 3 pi/2 here.
    if (r < 0.0) r += TWO_PI;
    if (corridor_max >= corridor_min) return corridor_min <= r && r <= corridor_max;
    // Wrapping corridor example: with bounds of 350 and 10 degrees, 5 degrees passes by r <= max,
    // while 180 degrees fails both tests.
    return r <= corridor_max || r >= corridor_min;
}

}  // namespace tarvelo::bodies
