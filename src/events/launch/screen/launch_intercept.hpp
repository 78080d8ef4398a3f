#pragma once
// The records of a launch at-risk screen: one reachable target per record, and the report that
// scopes them by liftoff epoch, horizon, budget and reach tolerance. A flag means reachable on
// an optimistic budget (ideal rocket equation, two-body arcs), never a trajectory prediction.
#include <optional>
#include <string>
#include <vector>

#include "elements/cartesian_vector.hpp"
#include "events/launch/launch_intercept_mode.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::events {

struct LaunchIntercept {
    std::string target_id;
    LaunchInterceptMode mode = LaunchInterceptMode::DirectAscent;
    double min_delta_v = 0.0;        // km/s
    double time_to_intercept = 0.0;  // s after liftoff
    time::ModifiedJulianDate intercept_epoch;
    double delta_v_slack = 0.0;  // km/s: the mode's budget minus min_delta_v
    std::optional<elements::CartesianVector> intercept_velocity;  // km/s, TEME
    std::optional<double> pc;
};

struct LaunchInterceptReport {
    time::ModifiedJulianDate launch_epoch;
    double max_time_of_flight = 0.0;  // s
    double budget = 0.0;              // km/s, the vehicle's ideal total
    double reach_tolerance = 0.0;     // km
    std::vector<LaunchIntercept> intercepts;

    // This report with `intercepts` replaced, sorted stably by min_delta_v, then
    // time_to_intercept (both under the IEEE-754 total order), then target_id bytewise, so the
    // order depends neither on catalogue order nor on worker count.
    [[nodiscard]] LaunchInterceptReport with_intercepts(std::vector<LaunchIntercept> records) const;
};

}  // namespace tarvelo::events
