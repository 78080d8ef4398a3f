#pragma once
// Leap-second-free time tags of ephemeris knots: UTC seconds since an anchor plus the
// leap seconds inserted since, so that interpolation runs on a continuous scale.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "elements/cartesian_state.hpp"

namespace tarvelo::elements {

struct ContinuousTimeline {
    time::ModifiedJulianDate anchor_utc;
    std::vector<std::pair<double, double>> leap_steps;  // (UTC seconds since anchor, cumulative offset s)
    std::vector<double> tags_seconds;                   // one per knot
    double inverse_mean_spacing = 0.0;

    // The time line of the knots' epochs (converted to UTC); nothing when there are no knots,
    // the leap-second table cannot be loaded, an epoch cannot be converted or a UTC day
    // precedes the table. TAI - UTC is taken once per UTC day.
    [[nodiscard]] static std::optional<ContinuousTimeline> from_utc_epochs(std::span<const CartesianState> knots);
};

}  // namespace tarvelo::elements
