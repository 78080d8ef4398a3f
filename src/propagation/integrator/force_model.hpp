#pragma once
// The acceleration a numerical integration follows: Earth gravity with a radius-chosen
// degree, point-mass third bodies, solar radiation pressure with the conical shadow,
// degree-2 solid tides and drag, all in TEME (km, s). Body-fixed terms go through the
// TEME -> ITRF rotation of the epoch and back through its transpose.
#include <expected>
#include <optional>

#include <Eigen/Core>

#include "bodies/celestial_body.hpp"
#include "bodies/ephemeris_source.hpp"
#include "propagation/integrator/integrator_settings.hpp"
#include "propagation/integrator/run_context.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// Angular rate of the co-rotating atmosphere about ITRF z, rad/s.
inline constexpr double ATMOSPHERE_ROTATION_RATE = 7.2921158553e-5;

// km/s^2 at (epoch, r, v) for a satellite of `mass` kg (the properties' mass, or a burning
// engine's current mass). Fills the context's slots and caches.
[[nodiscard]] std::expected<Eigen::Vector3d, PropagationError> force_model_acceleration(
    const IntegratorSettings& settings, const time::ModifiedJulianDate& epoch, const Eigen::Vector3d& position,
    const Eigen::Vector3d& velocity, const SatelliteProperties& properties, double mass, RunContext& context);

struct BodyFixedRotation {
    Eigen::Matrix3d m;              // r_ITRF = m r_TEME
    std::optional<double> utc_mjd;  // the UTC date when it was computed here, not looked up
};

// W(xp, yp) R3(GMST82) from finals.1980: from the force table when the epoch is on its grid,
// else from the context's cache, else computed and cached.
[[nodiscard]] std::expected<BodyFixedRotation, PropagationError> body_fixed_rotation(
    const time::ModifiedJulianDate& epoch, RunContext& context);

// The Sun or Moon position (km) the force model uses, through the table (Horizons source
// only), the body's slot and the context's cache.
[[nodiscard]] std::expected<Eigen::Vector3d, PropagationError> sun_moon_position(
    bodies::EphemerisSource source, bodies::CelestialBody body, const time::ModifiedJulianDate& epoch,
    RunContext& context);

}  // namespace tarvelo::propagation
