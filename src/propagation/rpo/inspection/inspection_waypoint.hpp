#pragma once
// An inspection waypoint: a viewpoint in the target's RIC axes that the chaser must occupy, on a
// quiet coast, for a dwell. Occupying it means lying inside a tolerance sphere about it.
//
// Notes: the default dwell suits geostationary-class orbits; natural motion moves at about n rho,
// so at a low orbit the same geometry stays inside the sphere some sixteen times shorter.
#include <expected>
#include <string>
#include <vector>

#include "elements/cartesian_vector.hpp"
#include "propagation/rpo/windows/condition_windows.hpp"
#include "propagation/rpo/windows/relative_trajectory.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

inline constexpr double DEFAULT_TOLERANCE_FRACTION = 0.1;
inline constexpr double DEFAULT_VISIT_DWELL_SECONDS = 300.0;

struct InspectionWaypoint {
    elements::CartesianVector viewpoint;  // [km, RIC]
    double tolerance = 0.0;               // sphere radius [km], > 0
    time::TimeSpan dwell;                 // on a coast, inside the sphere

    // The default tolerance is a fraction of the range, the default dwell five minutes. Refused
    // when the range is zero or not finite.
    [[nodiscard]] static std::expected<InspectionWaypoint, std::string> create(const elements::CartesianVector& viewpoint);

    [[nodiscard]] double range() const { return viewpoint.magnitude(); }
    // A tolerance that is not finite and positive, or a dwell that is not positive, is ignored:
    // a zero-radius sphere or a zero dwell is a visit no trajectory can make meaningfully.
    [[nodiscard]] InspectionWaypoint with_tolerance(double tolerance) const;
    [[nodiscard]] InspectionWaypoint with_dwell(const time::TimeSpan& dwell) const;

    // tolerance - |relative_position - viewpoint| [km]: continuous, so a scan can refine its zeros.
    [[nodiscard]] double margin(const elements::CartesianVector& relative_position) const;
    // Inclusive on the surface; false for a NaN margin.
    [[nodiscard]] bool contains(const elements::CartesianVector& relative_position) const {
        return margin(relative_position) >= 0.0;
    }

    // The spans in which the trajectory lies inside the sphere, ascending; no duration filter, no
    // permission check. Empty for a step that is not positive or a trajectory without a span.
    [[nodiscard]] std::vector<RPOWindow> find_inside_spans(const RelativeTrajectory& trajectory,
                                                           const time::TimeSpan& step) const;

    friend bool operator==(const InspectionWaypoint&, const InspectionWaypoint&) = default;
};

}  // namespace tarvelo::propagation
