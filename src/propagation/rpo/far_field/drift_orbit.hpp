#pragma once
// The far field's arrival target: the target's orbit raised by a semi-major-axis offset, which
// buys an in-track drift of -1.5 n da, reached at a signed in-track gap that the drift closes.
//
// Notes: the arrival state is built from orbital geometry (a circular orbit of radius r + da,
// rotated by the gap's subtended angle in the target's plane), not from the linearised model, so
// the offset is exact at any gap; against an eccentric target it drifts faster than -1.5 n da.
#include <optional>

#include "elements/cartesian_state.hpp"
#include "propagation/targeting/targeting_error.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

struct DriftOrbit {
    double semi_major_axis_offset = 0.0;  // da [km]; positive is higher and falls behind
    double in_track_gap = 0.0;            // g [km] at arrival; positive ahead, opposing the drift

    // -1.5 n da [km/s].
    [[nodiscard]] double get_drift_rate(double mean_motion) const;
    // -g / rate as a TimeSpan; nothing when the rate is zero or not finite, or the chaser would
    // recede for ever (the gap and the drift point the same way).
    [[nodiscard]] std::optional<time::TimeSpan> get_gap_closure_duration(double mean_motion) const;
    // The chaser's state on the drift orbit at the target state's epoch, in its frame.
    [[nodiscard]] TargetingResult<elements::CartesianState> arrival_state(const elements::CartesianState& target,
                                                                          double mu) const;

    friend bool operator==(const DriftOrbit&, const DriftOrbit&) = default;
};

}  // namespace tarvelo::propagation
