#pragma once
// Whether a two-body (Keplerian) arc passes below the Earth's surface: inside the WGS 84
// ellipsoid, that is below zero geodetic altitude. Found on the conic itself, not by stepping
// in time: the arc runs below the equatorial radius only about its perigee, and there the
// depth below the ellipsoid is searched along the true anomaly.
#include <array>

namespace tarvelo::propagation {

// Whether the arc that starts at (r0, v0) (km, km/s, an Earth-centred frame whose z axis is the
// Earth's axis) and ends at r1 after `dt` seconds (any sign) under `mu` (km^3/s^2) goes more than
// a metre below the WGS 84 ellipsoid anywhere between the two. The metre keeps a start on the
// surface (a launch pad) from counting. A radial arc (no angular momentum) is judged by its end.
[[nodiscard]] bool two_body_arc_meets_surface(const std::array<double, 3>& r0, const std::array<double, 3>& v0,
                                              const std::array<double, 3>& r1, double dt, double mu);

}  // namespace tarvelo::propagation
