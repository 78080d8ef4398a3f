#pragma once
// A ground launch site: a geodetic pad and the range-safety corridor of permitted headings.
#include <expected>
#include <string>

#include "elements/geodetic_position.hpp"

namespace tarvelo::bodies {

// Headings clockwise from true north on [0, 2 pi); corridor_min > corridor_max is a corridor
// through north, corridor_min == corridor_max a single heading. Both bounds are inside.
struct LaunchSite {
    elements::GeodeticPosition position;
    double corridor_min = 0.0;  // rad
    double corridor_max = 0.0;  // rad

    // Refuses a bound outside [0, 2 pi) (NaN included), min before max.
    [[nodiscard]] static std::expected<LaunchSite, std::string> make(elements::GeodeticPosition position,
                                                                      double corridor_min, double corridor_max);

    // Whether a heading (any value; reduced into [0, 2 pi)) lies in the corridor; false when not finite.
    [[nodiscard]] bool contains_azimuth(double azimuth) const noexcept;
};

}  // namespace tarvelo::bodies
