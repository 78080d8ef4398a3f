#pragma once
// Whether another target stays inside a sensor's field of view while the sensor sweeps from the
// look at an observation's start to the look at its end: certified by adaptive bisection of the
// sweep with a Lipschitz bound on the off-boresight angle.
#include <optional>

#include <Eigen/Core>

#include "elements/ephemeris.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

struct LookGeometry {
    Eigen::Vector3d origin;     // sensor host [km]
    Eigen::Vector3d boresight;  // unit vector towards the tasked target
    double half_angle = 0.0;    // rad
    time::ModifiedJulianDate epoch;
};

// The host moves and the boresight turns linearly in the sweep parameter s in [0, 1].
struct FieldOfViewSweep {
    double duration = 0.0;      // s, >= 0
    double half_angle = 0.0;    // rad, the smaller look's
    double step = 0.0;          // rad, half_angle / 8: the finest slack worth refining
    Eigen::Vector3d origin_velocity = Eigen::Vector3d::Zero();  // km/s
    double boresight_rate = 0.0;  // rad/s, 2 tan(theta / 2) / duration
    LookGeometry start;
    LookGeometry end;
};

// Nothing for a negative or non-finite duration, opposite (or non-finite) boresights or a
// non-finite rate.
[[nodiscard]] std::optional<FieldOfViewSweep> sweep_between(const LookGeometry& start, const LookGeometry& end);

// The angle between the boresight and the direction to `point`; +inf when not finite.
[[nodiscard]] double off_boresight_angle(const LookGeometry& look, const Eigen::Vector3d& point);

// True only when the target is certified within `admitted_angle` over the whole sweep, given the
// bound `rate_bound` [rad/s] on how fast its off-boresight angle changes and the angles at the
// two ends (which the caller tests itself). Every undecidable case is false: a missing ephemeris
// sample, a non-finite angle, or refinement reaching the step or 64 bisections.
[[nodiscard]] bool sweep_contains(const FieldOfViewSweep& sweep, const elements::Ephemeris& target,
                                  double admitted_angle, double rate_bound, double angle_at_start,
                                  double angle_at_end);

}  // namespace tarvelo::bodies
