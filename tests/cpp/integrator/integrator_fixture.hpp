#pragma once
// Shared pieces of the integrator tests: the fixture tables, an epoch inside them, plain
// force models and states.
#include <cmath>

#include <Eigen/Core>

#include "../support/data_dir.hpp"
#include "elements/cartesian_state.hpp"
#include "propagation/integrator/integrator.hpp"

namespace tarvelo::test {

inline const auto integrator_data_dir = use_fixture_data_dir(ALL_TABLES);

inline constexpr double MU_EGM96 = 398600.4415;
// 2017-01-15T00:00:00 UTC: inside the fixture finals.1980 and clear of a leap second.
inline const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);

// Point mass and harmonics to `degree` of `model`, nothing else; Sun and Moon analytic when asked.
inline propagation::IntegratorSettings gravity_settings(propagation::IntegratorType type, unsigned degree,
                                                        bool sun_moon = false,
                                                        bodies::EarthGravityModel model = bodies::EarthGravityModel::EGM2008) {
    auto s = propagation::IntegratorSettings::preset(PerformancePriority::Precision);
    s.integrator_type = type;
    auto& f = s.force_model;
    f.gravity_order = degree;
    f.use_adaptive_gravity = false;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    if (sun_moon) f.third_bodies = {bodies::CelestialBody::Sun, bodies::CelestialBody::Moon};
    f.gravity_model = model;
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    return s;
}

inline elements::CartesianState teme_state(const Eigen::Vector3d& r, const Eigen::Vector3d& v,
                                           const time::ModifiedJulianDate& epoch = T0) {
    return {epoch, elements::CartesianVector::from_eigen(r), elements::CartesianVector::from_eigen(v), std::nullopt,
            frames::ReferenceFrame::TEME};
}

// A circular orbit of radius a inclined by i (rad), at the ascending node.
inline elements::CartesianState circular(double a, double i, const time::ModifiedJulianDate& epoch = T0) {
    const double v = std::sqrt(MU_EGM96 / a);
    return teme_state({a, 0.0, 0.0}, {0.0, v * std::cos(i), v * std::sin(i)}, epoch);
}

inline Eigen::Vector3d position_of(const elements::CartesianState& s) { return s.position.to_eigen(); }
inline Eigen::Vector3d velocity_of(const elements::CartesianState& s) { return s.velocity->to_eigen(); }

}  // namespace tarvelo::test
