#pragma once
// The pork-chop sweep into a drift orbit: every departure of a uniform grid crossed with every
// time of flight of another, each pair a prograde single-revolution Lambert transfer from the
// chaser's arc onto the drift orbit about the target's arc; the cheapest total delta-v wins.
//
// Notes: the grids are absolute (spaced from the earliest departure) and every pair leaves the
// drift coast's closure before the deadline, so widening the deadline only adds pairs. The arcs
// are interpolated, never propagated. A grid above MAXIMUM_SWEEP_CANDIDATES pairs is refused,
// naming the step that makes it so, before any pair is solved.
#include "elements/ephemeris.hpp"
#include "propagation/rpo/far_field/drift_orbit.hpp"
#include "propagation/rpo/far_field/lambert_leg.hpp"

namespace tarvelo::propagation {

[[nodiscard]] TargetingResult<LambertLeg> sweep_lambert_legs(const elements::Ephemeris& chaser,
                                                             const elements::Ephemeris& target, const DriftOrbit& drift,
                                                             const time::ModifiedJulianDate& earliest_departure,
                                                             const time::ModifiedJulianDate& deadline,
                                                             const time::TimeSpan& departure_step,
                                                             const time::TimeSpan& time_of_flight_step,
                                                             double mean_motion, double mu);

}  // namespace tarvelo::propagation
