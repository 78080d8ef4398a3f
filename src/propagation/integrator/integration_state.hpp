#pragma once
// The TEME state the integrators carry, and the epoch arithmetic of their steps.
#include <expected>
#include <string>

#include <Eigen/Core>

#include "common/performance_priority.hpp"
#include "elements/cartesian_state.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

struct IntegrationState {
    Eigen::Vector3d position;  // km
    Eigen::Vector3d velocity;  // km/s
    time::ModifiedJulianDate epoch;
};

// The right-hand side of the equations of motion at a state.
struct StateDerivative {
    Eigen::Vector3d velocity;      // km/s
    Eigen::Vector3d acceleration;  // km/s^2
};

// The epoch `seconds` later, the offset rounded to the nearest nanosecond (halves away from
// zero, NaN as 0, saturating); the time system is kept and an offset of 0 changes nothing.
[[nodiscard]] time::ModifiedJulianDate advance_epoch(const time::ModifiedJulianDate& epoch, double seconds);

// The propagators' error for two epochs whose elapsed time (eop::elapsed_seconds) the time
// tables cannot give: EOPUnavailable.
[[nodiscard]] PropagationError epoch_difference_error(const eop::EopError& error);

// The epoch an integration carries: a UTC, UT1 or TDB epoch read in TAI, so that every step of h
// seconds is h seconds of elapsed time (a UTC day with a leap second lasts 86401 s; a TDB second
// is a coordinate second); TAI, TT and GPS, and an epoch the tables cannot place in TAI,
// unchanged (elapsed time then reads such epochs by their fields alike).
[[nodiscard]] time::ModifiedJulianDate integration_epoch(const time::ModifiedJulianDate& epoch);

// An integration epoch as the integrators' messages write it: one carried in TAI is written in
// UTC, the system the callers who start in UTC or UT1 read, where the tables place it.
[[nodiscard]] std::string reported_epoch(const time::ModifiedJulianDate& epoch);

// The state in `target`, where the integrators hold TEME fixed: between TEME, GCRS and J2000 by
// the rotation alone, as J2000 always is, so that one state given in any inertial frame flies
// one trajectory (the GCRS route's frame rates, the slow turn of the of-date TEME axes of about
// 0.5 arcsec a day, would be carried as motion: 78 m a day at GEO). Other pairs convert as usual.
[[nodiscard]] std::expected<elements::CartesianState, PropagationError> in_held_frame(
    const elements::CartesianState& state, frames::ReferenceFrame target, PerformancePriority priority);

}  // namespace tarvelo::propagation
