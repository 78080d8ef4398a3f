/*
 * Turns suspected Keplerian elements into ascent boundary conditions: it solves Kepler's equation
 * at the elements' mean anomaly, derives the radius, the vis-viva speed and the flight-path angle
 * there, and copies the plane unchanged.
 */
#include "events/launch/injection_target/injection_target.hpp"

#include <cmath>

namespace tarvelo::events {

InjectionTarget InjectionTarget::from_suspected(const elements::KeplerianElements& k, double mu) noexcept {
    const double a = k.semi_major_axis;
    const double e = k.eccentricity;
    const double E = elements::solve_kepler(k.mean_anomaly, e);
    const double nu = 2.0 * std::atan2(std::sqrt(1.0 + e) * std::sin(E / 2.0), std::sqrt(1.0 - e) * std::cos(E / 2.0));
    const double r = a * (1.0 - e * std::cos(E));
    InjectionTarget t;
    t.inclination = k.inclination;
    t.raan = k.ascending_node;
    t.injection_radius = r;
    t.injection_speed = std::sqrt(mu * (2.0 / r - 1.0 / a));
    // tan gamma = e sin nu / (1 + e cos nu), which is zero at periapsis and at apoapsis and
    // positive between them.
    t.flight_path_angle = std::atan2(e * std::sin(nu), 1.0 + e * std::cos(nu));
    return t;
}

}  // namespace tarvelo::events
