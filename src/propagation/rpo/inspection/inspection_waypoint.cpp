/*
 * Builds and queries inspection waypoints. create turns a viewpoint into a waypoint whose
 * tolerance scales with its range and whose dwell is the default. The with_ methods return
 * adjusted copies. margin gives the signed distance inside the tolerance sphere, and
 * find_inside_spans hands it to the shared span scanner, whose sign changes bound the inside
 * spans.
 */
#include "propagation/rpo/inspection/inspection_waypoint.hpp"

#include <cmath>
#include <limits>

#include "propagation/rpo/windows/scan_grid.hpp"
#include "propagation/rpo/windows/span_scan.hpp"
#include "propagation/rpo/windows/trajectory_kind.hpp"

namespace tarvelo::propagation {

std::expected<InspectionWaypoint, std::string> InspectionWaypoint::create(const elements::CartesianVector& viewpoint) {
    const double r2 = viewpoint.dot(viewpoint);
    const double r = std::sqrt(r2);
    // Testing r2 against zero and r for finiteness refuses the origin and any infinite or NaN
    // component; e.g. viewpoint (3, 4, 0) km gives r = 5 and a default tolerance of 0.5 km.
    if (!(r2 != 0.0 && std::isfinite(r))) return std::unexpected("a viewpoint must have a finite, non-zero range from the target");
    return InspectionWaypoint{viewpoint, DEFAULT_TOLERANCE_FRACTION * r,
                              time::TimeSpan::from_seconds(DEFAULT_VISIT_DWELL_SECONDS)};
}

InspectionWaypoint InspectionWaypoint::with_tolerance(double value) const {
    InspectionWaypoint out = *this;
    // An unusable value leaves the copy unchanged instead of failing, so the call never errs.
    if (std::isfinite(value) && value > 0.0) out.tolerance = value;
    return out;
}

InspectionWaypoint InspectionWaypoint::with_dwell(const time::TimeSpan& value) const {
    InspectionWaypoint out = *this;
    if (seconds_of(value) > 0.0) out.dwell = value;
    return out;
}

double InspectionWaypoint::margin(const elements::CartesianVector& relative_position) const {
    return tolerance - (relative_position - viewpoint).magnitude();
}

std::vector<RPOWindow> InspectionWaypoint::find_inside_spans(const RelativeTrajectory& trajectory,
                                                             const time::TimeSpan& step) const {
    return on_trajectory_kind(trajectory, [&](const auto& kind) {
        return scan_margin_spans(kind, step, [&](std::uint64_t segment, const time::ModifiedJulianDate& t) {
            const auto state = kind.get_relative_state(segment, t);
            // A state that cannot be evaluated scores minus infinity, so that instant reads as
            // outside the sphere.
            return state ? margin(state->position) : -std::numeric_limits<double>::infinity();
        });
    });
}

}  // namespace tarvelo::propagation
