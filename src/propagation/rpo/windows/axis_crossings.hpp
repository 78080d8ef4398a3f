#pragma once
// Sign questions about one position component of a relative trajectory. The v-bar (in-track
// axis) is crossed by a sign change of the radial component (0), the r-bar (radial axis) by one
// of the in-track component (1); the cross-track component is never tested.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "propagation/rpo/windows/relative_trajectory.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

enum class AxisComponent : std::uint8_t { RADIAL = 0, IN_TRACK = 1 };

// The epochs at which the component changes sign, ascending. A tangency reports nothing; a run
// of exact zeros between the two sides reports its last zero sample; a change across an
// unevaluable stretch is placed at the bracket midpoint. Empty for a step that is not positive
// or a trajectory that describes no span.
[[nodiscard]] std::vector<time::ModifiedJulianDate> find_axis_crossings(const RelativeTrajectory& trajectory,
                                                                        AxisComponent component,
                                                                        const time::TimeSpan& step);

// False only when every sample of every segment is evaluable, finite, non-zero and of one sign:
// occupying an axis needs the permission as much as passing through it. Degenerate input and
// unevaluable samples fail closed (true).
[[nodiscard]] bool requires_crossing_permission(const RelativeTrajectory& trajectory, AxisComponent component,
                                                const time::TimeSpan& step);

// The scans walk their samples in constant memory, but a caller's step sizes their time: fails
// when the step would take more than MAX_GRID_EPOCHS samples over the trajectory. A step that is
// not positive passes (the scans then find nothing). Inside a long call every scan stops with
// parallel::Cancelled once the call is cancelled.
[[nodiscard]] std::expected<void, std::string> check_scan_size(const RelativeTrajectory& trajectory,
                                                               const time::TimeSpan& step);

// Both tests in one pass over the same samples, stopping once both have failed: (radial,
// in-track). Equal to the two calls one after the other.
struct CrossingRequirements {
    bool radial = true;
    bool in_track = true;
};
[[nodiscard]] CrossingRequirements requires_crossing_permissions(const RelativeTrajectory& trajectory,
                                                                 const time::TimeSpan& step);

}  // namespace tarvelo::propagation
