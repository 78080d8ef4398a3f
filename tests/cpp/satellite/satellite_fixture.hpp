#pragma once
// Shared pieces of the satellite tests: the fixture tables, element sets with epochs inside
// them, cheap integrator settings and Keplerian ephemerides.
#include <cmath>
#include <memory>
#include <string>

#include "../support/data_dir.hpp"
#include "bodies/satellite/satellite.hpp"
#include "elements/keplerian_elements.hpp"

namespace tarvelo::test {

inline const auto satellite_data_dir = use_fixture_data_dir(ALL_TABLES);

inline constexpr double MU = 398600.4415;
// 2017-01-15T00:00:00 UTC: inside the fixture Earth-orientation tables.
inline const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);

inline time::ModifiedJulianDate at(double seconds, const time::ModifiedJulianDate& from = T0) {
    return from.add_span(time::TimeSpan::from_seconds(seconds));
}

// An ISS-like element set at T0; `inclination` (deg) and the number vary it.
inline elements::TLE iss_tle(const char* inclination = " 51.6430", const char* number = "25544",
                             std::optional<std::string> name = std::nullopt) {
    const std::string line1 = std::string("1 ") + number + "U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991";
    const std::string line2 = std::string("2 ") + number + " " + inclination +
                              " 160.4574 0007417  84.8614  51.9837 15.54147489 39052";
    return *elements::TLE::parse(line1, line2, std::move(name));
}

// Point-mass gravity only, integrated with `type`.
inline propagation::IntegratorSettings point_mass(propagation::IntegratorType type) {
    auto s = propagation::IntegratorSettings::preset(PerformancePriority::Balanced);
    s.integrator_type = type;
    auto& f = s.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    return s;
}

// A TEME state on the Keplerian orbit (angles in degrees) at `epoch`, mean anomaly m0 at T0.
inline elements::CartesianState kepler_state(double a, double e, double i, double raan, double m0,
                                             const time::ModifiedJulianDate& epoch) {
    constexpr double deg = M_PI / 180.0;
    const double n = std::sqrt(MU / (a * a * a));
    const double dt = epoch.sub(T0)->in_seconds();
    const elements::KeplerianElements k{a, e, i * deg, raan * deg, 0.0, m0 * deg + n * dt};
    return *k.to_cartesian(epoch, frames::ReferenceFrame::TEME, MU);
}

inline bodies::Satellite numerical_satellite(const std::string& id, const elements::CartesianState& state,
                                             propagation::IntegratorType type = propagation::IntegratorType::DormandPrince54) {
    bodies::Satellite s;
    s.id = id;
    s.integrator = propagation::Integrator(point_mass(type));
    return std::move(s).with_cartesian_state(state);
}

// A satellite known only by a cache of Keplerian knots every `step` seconds over [from, to].
inline bodies::Satellite cached_kepler(const std::string& id, double a, double e, double i, double raan, double m0,
                                       double from, double to, double step) {
    std::vector<elements::CartesianState> knots;
    for (double t = from; t <= to + 1e-9; t += step) knots.push_back(kepler_state(a, e, i, raan, m0, at(t)));
    bodies::Satellite s;
    s.id = id;
    s.ephemeris = std::make_shared<const elements::Ephemeris>(*elements::Ephemeris::from_states(id, knots));
    return s;
}

}  // namespace tarvelo::test
