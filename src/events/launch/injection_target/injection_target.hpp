#pragma once
// The boundary conditions an ascent must meet to inject onto a suspected orbit: its plane and
// the radius, speed and flight-path angle at the point the elements describe (the true anomaly
// of their mean anomaly), so an ascent that meets them arrives where the object is.
#include "elements/keplerian_elements.hpp"

namespace tarvelo::events {

struct InjectionTarget {
    double inclination = 0.0;        // rad
    double raan = 0.0;               // rad
    double injection_radius = 0.0;   // km, geocentric
    double injection_speed = 0.0;    // km/s, inertial
    double flight_path_angle = 0.0;  // rad, positive while climbing to apoapsis

    // Pure arithmetic with one Kepler solve; nothing is validated, so a non-elliptic input or
    // mu <= 0 gives NaN or meaningless values as they come out.
    [[nodiscard]] static InjectionTarget from_suspected(const elements::KeplerianElements& elements, double mu) noexcept;
};

}  // namespace tarvelo::events
