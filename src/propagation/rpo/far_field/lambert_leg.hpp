#pragma once
// A single-revolution two-impulse transfer into a drift orbit, both impulses inertial in the
// frame of the arcs it was solved on.
#include <vector>

#include "bodies/satellite/maneuver.hpp"
#include "elements/cartesian_vector.hpp"
#include "propagation/targeting/targeting_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

struct LambertLeg {
    elements::CartesianVector departure_delta_v;  // km/s
    elements::CartesianVector arrival_delta_v;    // km/s
    elements::CartesianVector aim_point;          // km: what the transfer was solved against
    elements::CartesianVector arrival_velocity;   // km/s: what the drift orbit wants at arrival
    time::ModifiedJulianDate departure_epoch;
    time::ModifiedJulianDate arrival_epoch;

    // arrival - departure; an error only for epochs in time systems that cannot be converted.
    [[nodiscard]] TargetingResult<time::TimeSpan> time_of_flight() const;
    // |departure impulse| + |arrival impulse| [km/s].
    [[nodiscard]] double total_delta_v() const;
    // The two impulsive burns in the order they are flown.
    [[nodiscard]] std::vector<bodies::TrialBurn> get_trial_burns() const;

    friend bool operator==(const LambertLeg&, const LambertLeg&) = default;
};

}  // namespace tarvelo::propagation
