#pragma once
// The gate set of one phase of a proximity-operations profile and its signed margin fold. The
// defaults gate nothing; absence of a gate is a value, never an absent field.
//
// Notes: the margin mixes km, km/s and rad; only its sign and its zero crossings are read.
// Whatever cannot be judged (zero or non-finite range, a velocity needed and missing, a lighting
// gate without illumination, any NaN term) folds to -inf, a closed gate.
#include <cmath>
#include <limits>
#include <optional>

#include "elements/cartesian_state.hpp"
#include "propagation/rpo/windows/rpo_illumination.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

struct RPOConstraints {
    double minimum_range = 0.0;                                             // keep-out sphere [km]
    double maximum_range = std::numeric_limits<double>::infinity();         // stay-inside range [km]
    double maximum_range_rate = std::numeric_limits<double>::infinity();    // cap on |range rate| [km/s]
    double minimum_sun_angle = 0.0;                                         // [rad]
    bool allow_target_eclipse = true;
    bool allow_sensor_eclipse = true;
    bool allow_v_bar_crossing = true;  // radial component may change sign or be zero
    bool allow_r_bar_crossing = true;  // in-track component may change sign or be zero
    time::TimeSpan minimum_duration;   // shortest reportable window; zero disables the filter

    // Written as negations so that a NaN limit counts as an enabled gate.
    [[nodiscard]] bool has_lighting_gate() const {
        return !(minimum_sun_angle <= 0.0) || !allow_target_eclipse || !allow_sensor_eclipse;
    }

    friend bool operator==(const RPOConstraints&, const RPOConstraints&) = default;
};

// The signed margin of every pointwise gate at one relative state (RIC, km; velocity in either
// convention, only the range rate is read): >= 0 when every gate holds, never NaN.
[[nodiscard]] double fold_gate_margin(const elements::CartesianState& relative_state,
                                      const std::optional<RPOIllumination>& illumination,
                                      const RPOConstraints& constraints);

}  // namespace tarvelo::propagation
