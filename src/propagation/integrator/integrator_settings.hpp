#pragma once
// What a numerical propagation integrates with: the method, its step ceiling and tolerances,
// and the forces. Plain values, copied into every integrator.
#include <cstdint>
#include <optional>
#include <vector>

#include "bodies/atmosphere/drag_model.hpp"
#include "bodies/celestial_body.hpp"
#include "bodies/ephemeris_source.hpp"
#include "bodies/gravity/earth_gravity_model.hpp"
#include "common/performance_priority.hpp"
#include "propagation/integrator_type.hpp"

namespace tarvelo::propagation {

struct ForceModelSettings {
    std::optional<std::uint32_t> gravity_order;  // degree cap; absent: the model's maximum
    bool use_adaptive_gravity = true;            // also cap the degree by the radius band
    bool include_tides = true;
    bool include_drag = true;
    bool use_srp = true;
    bool use_shadow = true;
    double atmosphere_radius = 8878.0;  // km; no drag beyond it
    std::vector<bodies::CelestialBody> third_bodies{bodies::CelestialBody::Sun, bodies::CelestialBody::Moon};
    bodies::DragModel drag_model = bodies::DragModel::JacchiaBowman2008;
    bodies::EarthGravityModel gravity_model = bodies::EarthGravityModel::EGM96;
    bodies::CelestialBody central_body = bodies::CelestialBody::Earth;
    bodies::EphemerisSource ephemeris_source = bodies::EphemerisSource::Horizons;
    PerformancePriority frame_transform_priority = PerformancePriority::Precision;

    // The force model of a priority's preset.
    [[nodiscard]] static ForceModelSettings preset(PerformancePriority priority);
};

struct IntegratorSettings {
    PerformancePriority performance_priority = PerformancePriority::Precision;
    IntegratorType integrator_type = IntegratorType::GaussJackson8;
    double step_size = 240.0;  // s; only the magnitude is used
    double absolute_tolerance = 1e-13;  // km and km/s
    double relative_tolerance = 1e-11;
    ForceModelSettings force_model;

    // The preset of a priority, integrating with Gauss-Jackson 8.
    [[nodiscard]] static IntegratorSettings preset(PerformancePriority priority);
    // The same preset integrating with Dormand-Prince 5(4).
    [[nodiscard]] static IntegratorSettings new_dp54(PerformancePriority priority);
};

// A satellite's physical properties as the force model sees them.
struct SatelliteProperties {
    double drag_area = 0.0;  // m^2
    double drag_coefficient = 2.2;
    double srp_area = 0.0;  // m^2
    double srp_coefficient = 1.3;
    double mass = 1000.0;  // kg
};

}  // namespace tarvelo::propagation
