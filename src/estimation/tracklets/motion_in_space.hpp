#pragma once
// Checks of motion in space between detections that carry a range: what one object can fly
// between two of them, and whether a third continues the motion through two. Objects whose
// directions line up a frame apart (a radar train, a crossing) are told apart by where they are.
#include <cstddef>

#include "estimation/tracklets/great_circle_motion_model.hpp"

namespace tarvelo::estimation {

// The lowest perigee radius of an orbit taken for an object's [km]: below it the orbit passes
// through the Earth.
inline constexpr double PERIGEE_RADIUS_FLOOR = 6300.0;

// Whether one object can move between detections a and b: the chord speed, within k sigma of the
// positions' noise, lies between the slowest closed orbit with its perigee radius above 6300 km
// (the apogee speed at the farther radius) and the escape speed at the nearer radius, the slow
// end shortened by the chord of the widest arc such an orbit sweeps in the time between.
// Detections without positions, or of one epoch, pass.
[[nodiscard]] bool feasible_chord(const MotionContext& context, std::size_t a, std::size_t b, double k);

// Whether detection d continues the straight 3-D motion through `previous` and `newest` (in time
// order): within k sigma of the three positions' noise and the fall under gravity over the steps
// (one object's velocity changes by at most mu / r^2 per second). Passes without positions.
[[nodiscard]] bool continues_in_space(const MotionContext& context, std::size_t previous, std::size_t newest,
                                      std::size_t d, double k);

}  // namespace tarvelo::estimation
