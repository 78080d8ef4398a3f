/*
 * Computes the total acceleration on a satellite in TEME by adding gravity harmonics, third
 * bodies, solar radiation pressure, solid Earth tides and drag in force_model_acceleration. Each
 * evaluation first gets the TEME-to-ITRF rotation, which gravity, tides and drag then share.
 * Values that depend only on the epoch are kept in the RunContext, in one-entry slots and EpochMap
 * caches keyed by the exact epoch. A precomputed ForceTable is read first when its grid holds the
 * epoch. Any failed time, Earth-orientation, ephemeris or space-weather lookup ends the evaluation
 * with a PropagationError instead of an acceleration.
 */
#include "propagation/integrator/force_model.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bodies/atmosphere/atmosphere_model.hpp"
#include "bodies/atmosphere/exospheric_temperature.hpp"
#include "bodies/atmosphere/space_weather_inputs.hpp"
#include "bodies/body_position.hpp"
#include "bodies/celestial_body_motion.hpp"
#include "bodies/earth_model.hpp"
#include "bodies/sun.hpp"
#include "eop/space_weather.hpp"
#include "frames/earth_orientation.hpp"
#include "propagation/adaptive_gravity/adaptive_gravity.hpp"

namespace tarvelo::propagation {

using bodies::CelestialBody;
using bodies::DragModel;
using Eigen::Matrix3d;
using Eigen::Vector3d;

namespace {

// The geodetic height uses the EGM2008 ellipsoid whatever the gravity model.
constexpr double ELLIPSOID_RADIUS = 6378.136;
// These are the squared eccentricity and its complement, used by geodetic_point for the ellipsoid
// radius at a given latitude.
constexpr double ELLIPSOID_E2 = 0.0066943799901413165;
constexpr double ELLIPSOID_ONE_MINUS_E2 = 0.9933056200098587;
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;

// The fixed profile of Ballistic drag.
constexpr double BALLISTIC_DENSITY = 3.725e-12;  // kg/m^3 at 400 km
// The density falls by a factor of e every 60 km from its 400 km value; for example, at 460 km it
// is about 1.37e-12 kg/m^3.
constexpr double BALLISTIC_SCALE_HEIGHT = 60.0;  // km
constexpr double BALLISTIC_CEILING = 1200.0;     // km

// The latitude here is geocentric (from z over |r|), and the altitude is measured above the
// ellipsoid at that latitude.
struct GeodeticPoint {
    double altitude, latitude, longitude;  // km, degrees, degrees
};

GeodeticPoint geodetic_point(const Vector3d& r_bf) {
    const double rho2 = r_bf.squaredNorm();
    // At the origin the direction is undefined, so the point is placed one equatorial radius below
    // the surface at latitude and longitude zero.
    if (rho2 == 0.0) return {-ELLIPSOID_RADIUS, 0.0, 0.0};
    const double rho = std::sqrt(rho2);
    const double s = r_bf.z() / rho;
    // The ellipsoid radius is a*sqrt((1-e2)/(1-e2*cos^2)), with cos^2 taken as 1 - s^2. At the
    // equator it is a and at the poles a*sqrt(1-e2).
    return {rho - ELLIPSOID_RADIUS * std::sqrt(ELLIPSOID_ONE_MINUS_E2 / (1.0 - ELLIPSOID_E2 * (1.0 - s * s))),
            std::asin(std::clamp(s, -1.0, 1.0)) * DEGREES_PER_RADIAN,
            std::atan2(r_bf.y(), r_bf.x()) * DEGREES_PER_RADIAN};
}

// Horizons maps to 1 and every other source to 0. This byte becomes the tag that keeps cache
// entries from different sources apart.
std::uint8_t source_flag(bodies::EphemerisSource source) {
    return source == bodies::EphemerisSource::Horizons ? 1 : 0;
}

// ±9.2233720368547758e18 is ±2^63, the edge of int64, so out-of-range dates clamp instead of
// overflowing the cast, and NaN maps to day 0.
std::int64_t saturating_floor(double x) {
    if (std::isnan(x)) return 0;
    const double f = std::floor(x);
    if (f >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (f <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

double inclination(const Vector3d& r, const Vector3d& v) {
    const Vector3d h = r.cross(v);
    const double h2 = h.squaredNorm();
    // A zero or NaN angular momentum, as on a radial or resting state, gives inclination 0 instead
    // of dividing by zero.
    if (!(h2 > 0.0)) return 0.0;
    return std::acos(std::clamp(h.z() / std::sqrt(h2), -1.0, 1.0));
}

// The prepared space-weather values at a UTC date, preparing them once per day and 3-hour slot.
std::expected<bodies::PreparedValues, eop::EopError> prepared_values(double mjd, RunContext& context) {
    const std::int64_t day = saturating_floor(mjd);
    // The hours use trunc and are wrapped into [0, 24). For example, MJD 60000.8 gives day 60000,
    // 19.2 h, slot 6. MJD -0.25 gives day -1 and -6 h wrapped to 18 h, slot 6.
    double hours = std::fmod((mjd - std::trunc(mjd)) * 24.0, 24.0);
    if (hours < 0.0) hours += 24.0;
    const auto slot = static_cast<std::int32_t>(std::floor(hours / 3.0));
    auto& held = context.drag_inputs_slot;
    // The prepared inputs are rebuilt only when the day or 3-hour slot changes. Interpolation
    // inside the slot still runs on every call.
    if (!(held && held->inputs && held->day == day && held->slot == slot)) {
        auto prepared = bodies::DragInputs::prepare(mjd);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        held = DragInputsSlot{day, slot, *prepared};
    }
    return bodies::DragInputs::interpolate(*held->inputs, mjd);
}

// Drag in ITRF (km/s^2), or nothing when there is none.
std::expected<Vector3d, PropagationError> drag_body_fixed(const IntegratorSettings& settings,
                                                          const time::ModifiedJulianDate& epoch,
                                                          const Vector3d& position, const Vector3d& velocity,
                                                          const SatelliteProperties& properties, double mass,
                                                          const BodyFixedRotation& rotation, RunContext& context) {
    const ForceModelSettings& f = settings.force_model;
    const Matrix3d& m = rotation.m;
    const Vector3d r_bf = m * position;
    const Vector3d v_bf = m * velocity;
    // This is the velocity relative to an atmosphere that co-rotates about the z axis: v minus
    // omega × r, with omega = (0, 0, rate).
    const Vector3d v_rel(v_bf.x() + ATMOSPHERE_ROTATION_RATE * r_bf.y(), v_bf.y() - ATMOSPHERE_ROTATION_RATE * r_bf.x(),
                         v_bf.z());
    const double v_rel2 = v_rel.squaredNorm();
    const GeodeticPoint point = geodetic_point(r_bf);
    // Area over mass is taken with the current mass, so drag rises as a burn consumes propellant.
    const double area_mass = properties.drag_area / mass;

    bodies::DensityInputs inputs;
    inputs.altitude_km = point.altitude;
    inputs.latitude_deg = point.latitude;
    inputs.longitude_deg = point.longitude;
    inputs.position_body_fixed = r_bf;
    inputs.epoch = epoch;
    inputs.use_space_weather = settings.performance_priority == PerformancePriority::Precision ||
                               f.drag_model == DragModel::NRLMSISE00 || f.drag_model == DragModel::JacchiaRoberts71 ||
                               f.drag_model == DragModel::JacchiaBowman2008;
    // Without the table the models would quietly take default indices and move the orbit by
    // kilometres a day; its load (one download attempt when the file is missing) fails the call.
    if (inputs.use_space_weather) {
        if (const auto table = eop::SpaceWeather::table(); !table)
            return std::unexpected(PropagationError::space_weather_unavailable(table.error().message()));
    }
    // The same holds for a date the tables do not cover, or a value they leave blank on it: the
    // first evaluation fails the call with the table's error rather than running on defaults.
    const bool reads_weather = inputs.use_space_weather && (f.drag_model == DragModel::Ballistic ||
                                                            f.drag_model == DragModel::NRLMSISE00 ||
                                                            f.drag_model == DragModel::JacchiaRoberts71);
    const bool reads_jb2008 = inputs.use_space_weather && f.drag_model == DragModel::JacchiaBowman2008;
    // A rotation computed on this call already carries its UTC date. A cached or tabled rotation
    // leaves it empty, so the date is converted here, and only when space weather will be read.
    std::optional<double> utc_mjd = rotation.utc_mjd;
    if ((reads_weather || reads_jb2008) && !utc_mjd) {
        const auto utc = epoch.to_system(time::TimeSystem::UTC);
        if (!utc)
            return std::unexpected(PropagationError::with_text(PropagationErrorKind::EOPUnavailable, utc.error().message()));
        utc_mjd = utc->as_float();
    }
    const auto unavailable = [](const eop::EopError& e) {
        return std::unexpected(PropagationError::space_weather_unavailable(e.message()));
    };
    if (reads_weather) {
        const auto values = prepared_values(*utc_mjd, context);
        if (!values) return unavailable(values.error());
        inputs.prepared = *values;
    }

    const bodies::AtmosphereModel* model = bodies::AtmosphereModel::for_drag_model(f.drag_model);
    if (model == nullptr) {  // Ballistic: a fixed exponential profile with a temperature correction
        const double temperature = bodies::exospheric_temperature(inputs);
        const double h = point.altitude;
        if (v_rel2 == 0.0) return Vector3d::Zero();
        double rho0 = BALLISTIC_DENSITY;
        // Below ground the profile stops growing and uses its 400 km density. Above the 1200 km
        // ceiling the drag is zero.
        if (!(h < 0.0)) {
            if (h > BALLISTIC_CEILING) return Vector3d::Zero();
            rho0 = BALLISTIC_DENSITY * std::exp(-(h - 400.0) / BALLISTIC_SCALE_HEIGHT);
            if (rho0 == 0.0) return Vector3d::Zero();
        }
        const double correction = bodies::exospheric_temperature_correction(h, temperature);
        // The factor 1000 assumes area over mass is in m^2/kg: |v|v in km^2/s^2 is 1e6 m^2/s^2,
        // and dividing m/s^2 by 1000 gives km/s^2, so the net factor is 1000.
        return (rho0 * correction * -0.5 * properties.drag_coefficient * area_mass * std::sqrt(v_rel2) * 1000.0) *
               v_rel;
    }

    if (f.drag_model == DragModel::HarrisPriester) {
        const auto sun = sun_moon_position(f.ephemeris_source, CelestialBody::Sun, epoch, context);
        if (!sun) return std::unexpected(sun.error());
        inputs.sun_body_fixed = m * *sun;
    }
    // The inclination comes from the first state this context evaluates and then stays fixed for
    // every later evaluation.
    if (!context.inclination_slot) context.inclination_slot = inclination(position, velocity);
    inputs.inclination = *context.inclination_slot;

    const EpochKey key = EpochKey::of(epoch);
    double density;
    const auto& held = context.density_slot;
    // The cached density is reused only for the same exact epoch with an altitude within 0.001 km
    // (1 m) of the cached one.
    if (held && held->key == key && std::abs(point.altitude - held->altitude_km) <= 0.001) {
        density = held->density;
    } else {
        // Here a failed UTC conversion just leaves the date empty for the model. The models that
        // needed it have already forced the conversion above.
        std::optional<double> mjd = utc_mjd;
        if (!mjd) {
            if (const auto utc = epoch.to_system(time::TimeSystem::UTC)) mjd = utc->as_float();
        }
        inputs.utc_mjd = mjd;
        // Checked where a density is computed, not at every evaluation the slot serves.
        if (reads_jb2008) {
            // utc_mjd is set at this point, because reads_jb2008 forces the conversion earlier.
            if (const auto indices = bodies::atmosphere::jb2008_indices_at(*utc_mjd); !indices)
                return unavailable(indices.error());
        }
        density = model->density(inputs);
        context.density_slot = DensitySlot{key, point.altitude, density};
    }
    // A non-positive or NaN density, or zero relative speed, gives no drag.
    if (!(density > 0.0) || !(v_rel2 > 0.0)) return Vector3d::Zero();
    const double speed = std::sqrt(v_rel2);
    return (speed * (density * -0.5 * properties.drag_coefficient * area_mass) * 1000.0) * v_rel;
}

// The sum of the third-body pulls at the epoch, the first evaluation's sum serving every
// later evaluation at the same epoch; the Sun position when the Sun is among the bodies.
std::expected<void, PropagationError> third_body_sum(const ForceModelSettings& f,
                                                      const time::ModifiedJulianDate& epoch,
                                                      const Vector3d& position, RunContext& context) {
    ThirdBodySlot& slot = context.third_body_slot;
    const EpochKey key = EpochKey::of(epoch);
    // Every evaluation at the same exact epoch returns the held sum, even if the position has
    // changed.
    if (slot.state != ThirdBodySlot::State::Empty && slot.key == key) return {};
    Vector3d sum = Vector3d::Zero();
    Vector3d sun = Vector3d::Zero();
    bool with_sun = false;
    for (const CelestialBody body : f.third_bodies) {
        // The Earth in the list is skipped, since it is the central body.
        if (body == CelestialBody::Earth) continue;
        const auto p = sun_moon_position(f.ephemeris_source, body, epoch, context);
        if (!p) return std::unexpected(p.error());
        sum += bodies::third_body_acceleration(body, position, *p);
        if (body == CelestialBody::Sun) {
            sun = *p;
            with_sun = true;
        }
    }
    // The slot records whether the Sun was among the bodies, so the SRP term can reuse the Sun
    // position instead of fetching it again.
    slot = {with_sun ? ThirdBodySlot::State::WithSun : ThirdBodySlot::State::WithoutSun, key, sum, sun};
    return {};
}

}  // namespace

std::optional<std::size_t> ForceTable::grid_index(const time::ModifiedJulianDate& epoch) const {
    if (step_nanoseconds <= 0 || epoch.time_system != time_system) return std::nullopt;
    // Casting to unsigned makes an epoch before start_day a huge value, so it fails the 100000-day
    // bound, which also keeps the later multiplication in range.
    const auto day_difference = static_cast<std::uint64_t>(epoch.days - start_day);
    if (day_difference > 100000) return std::nullopt;
    const std::int64_t offset = static_cast<std::int64_t>(day_difference) * time::NANOSECONDS_PER_DAY +
                                (epoch.nanoseconds - start_nanoseconds);
    if (offset < 0) return std::nullopt;
    const auto k = static_cast<std::uint64_t>(offset / step_nanoseconds);
    // Only exact grid points match. For example, with a 60 s step (6e10 ns), an offset of 1.2e11
    // gives k = 2, but 1.3e11 also gives k = 2, fails the product test, and returns nothing.
    if (k >= rotations.size() || static_cast<std::int64_t>(k) * step_nanoseconds != offset) return std::nullopt;
    return static_cast<std::size_t>(k);
}

std::expected<BodyFixedRotation, PropagationError> body_fixed_rotation(const time::ModifiedJulianDate& epoch,
                                                                      RunContext& context) {
    if (context.force_table) {
        const ForceTable& table = *context.force_table;
        // A grid point without a stored rotation falls through to the cache and computation below.
        if (const auto k = table.grid_index(epoch); k && table.rotations[*k]) return BodyFixedRotation{*table.rotations[*k], {}};
    }
    const EpochKey key = EpochKey::of(epoch);
    // Cached and tabled rotations return an empty UTC date, so callers that need the date convert
    // it themselves.
    if (const Matrix3d* cached = context.rotation_cache.find(key)) return BodyFixedRotation{*cached, {}};
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc)
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::EOPUnavailable,
                                                           fmt::format("UTC conversion failed: {}", utc.error().message())));
    const double mjd_utc = utc->as_float();
    const auto eop = eop::Finals1980::at_mjd_cached(context.finals_cache, mjd_utc);
    if (!eop)
        return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::EOPUnavailable, fmt::format("Finals 1980 lookup failed: {}", eop.error().message())));
    const double mjd_ut1 = mjd_utc + eop->ut1_utc / 8.64e13;
    const Matrix3d m = frames::teme_to_itrf_matrix(mjd_ut1, eop->polar_x, eop->polar_y);
    // The rotation is cached before it is returned, so later evaluations at this epoch skip the
    // UTC and Finals 1980 lookups.
    context.rotation_cache.insert(key, m);
    return BodyFixedRotation{m, mjd_utc};
}

std::expected<Vector3d, PropagationError> sun_moon_position(bodies::EphemerisSource source, CelestialBody body,
                                                            const time::ModifiedJulianDate& epoch,
                                                            RunContext& context) {
    const bool is_sun = body == CelestialBody::Sun;
    if (source == bodies::EphemerisSource::Horizons && context.force_table) {
        const ForceTable& table = *context.force_table;
        if (const auto k = table.grid_index(epoch)) {
            const auto& entry = is_sun ? table.sun[*k] : table.moon[*k];
            if (entry) return *entry;
        }
        // When the table records why this body is unavailable, the call fails even for off-grid
        // epochs instead of using the other sources.
        if (const auto& unavailable = is_sun ? table.sun_unavailable : table.moon_unavailable)
            return std::unexpected(PropagationError::with_text(
                PropagationErrorKind::EphemerisUnavailable, fmt::format("{}: {}", is_sun ? "Sun" : "Moon", *unavailable)));
    }
    const std::uint8_t flag = source_flag(source);
    auto& slot = is_sun ? context.sun_slot : context.moon_slot;
    // The per-body slot needs only the source tag. The shared cache adds the body as a second tag,
    // so Sun and Moon entries at one epoch stay apart.
    const EpochKey slot_key = EpochKey::of(epoch, flag);
    if (slot && slot->key == slot_key) return slot->position;
    const EpochKey cache_key = EpochKey::of(epoch, flag, static_cast<std::uint8_t>(body));
    if (const Vector3d* cached = context.sun_moon_cache.find(cache_key)) {
        slot = BodySlot{slot_key, *cached};
        return *cached;
    }
    // The last argument selects the analytic series only for the Analytical source.
    const auto p = bodies::body_position_or_reason(body, epoch, source == bodies::EphemerisSource::Analytical);
    if (!p)
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::EphemerisUnavailable,
                                                           fmt::format("{}: {}", is_sun ? "Sun" : "Moon", p.error())));
    context.sun_moon_cache.insert(cache_key, *p);
    slot = BodySlot{slot_key, *p};
    return *p;
}

std::expected<Vector3d, PropagationError> force_model_acceleration(const IntegratorSettings& settings,
                                                                   const time::ModifiedJulianDate& epoch,
                                                                   const Vector3d& position, const Vector3d& velocity,
                                                                   const SatelliteProperties& properties, double mass,
                                                                   RunContext& context) {
    const ForceModelSettings& f = settings.force_model;
    if (f.central_body != CelestialBody::Earth)
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::StateConversion,
                                                           "Only Earth is currently supported as central body"));
    const bodies::EarthModel& earth = bodies::earth_model(f.gravity_model);
    const double r = position.norm();
    unsigned degree;
    if (f.use_adaptive_gravity) {
        const unsigned band = adaptive_gravity_order(r);
        // When adaptive gravity is on, a set order is a ceiling on the band chosen by radius. For
        // example, a band of 20 with order 8 gives degree 8.
        degree = f.gravity_order ? std::min<unsigned>(*f.gravity_order, band) : band;
    } else {
        degree = f.gravity_order ? *f.gravity_order : static_cast<unsigned>(earth.table.max_degree);
    }
    // Drag applies only at or inside atmosphere_radius and with positive mass; a NaN mass fails
    // both tests.
    const bool drag_active = f.include_drag && f.atmosphere_radius >= r && mass > 0.0;
    const bool srp_active = f.use_srp && mass > 0.0;

    const auto rotation = body_fixed_rotation(epoch, context);
    if (!rotation) return std::unexpected(rotation.error());
    const Matrix3d& m = rotation->m;

    // The workspace is created on first use, sized by this model's maximum degree, and then reused
    // for every later call on this context.
    if (!context.harmonics_workspace) context.harmonics_workspace.emplace(earth.table.max_degree);
    Vector3d acc = context.harmonics_workspace->acceleration(
        position, m, earth, static_cast<int>(std::min<unsigned>(degree, std::numeric_limits<int>::max())));

    // This block also runs for SRP alone. With no third bodies the sum is zero and the slot holds
    // no Sun, so the Sun position is fetched below.
    if (!f.third_bodies.empty() || f.use_srp) {
        if (auto done = third_body_sum(f, epoch, position, context); !done) return std::unexpected(done.error());
        const ThirdBodySlot& slot = context.third_body_slot;
        Vector3d third = slot.sum;
        if (srp_active) {
            Vector3d sun = slot.sun;
            if (slot.state != ThirdBodySlot::State::WithSun) {
                const auto p = sun_moon_position(f.ephemeris_source, CelestialBody::Sun, epoch, context);
                if (!p) return std::unexpected(p.error());
                sun = *p;
            }
            third += bodies::srp_acceleration_with_shadow(position, sun, f.use_shadow, properties.srp_coefficient,
                                                          properties.srp_area / mass);
        }
        acc += third;
    }

    if (f.include_tides) {
        const Vector3d r_bf = m * position;
        const EpochKey key = EpochKey::of(epoch);
        // The tide coefficients depend only on the epoch and are recomputed once per epoch. The
        // acceleration itself uses the current body-fixed position on every call.
        if (!(context.tide_slot && context.tide_slot->key == key)) {
            const auto sun = sun_moon_position(f.ephemeris_source, CelestialBody::Sun, epoch, context);
            if (!sun) return std::unexpected(sun.error());
            const auto moon = sun_moon_position(f.ephemeris_source, CelestialBody::Moon, epoch, context);
            if (!moon) return std::unexpected(moon.error());
            context.tide_slot = TideSlot{key, bodies::solid_earth_tide_coefficients(*sun, *moon, m, earth.equatorial_radius,
                                                                                    earth.mu, bodies::SUN_GM,
                                                                                    bodies::MOON_GM)};
        }
        acc += bodies::solid_earth_tide_acceleration(r_bf, m, context.tide_slot->corrections, earth.equatorial_radius,
                                                     earth.mu);
    }

    if (drag_active) {
        const auto drag = drag_body_fixed(settings, epoch, position, velocity, properties, mass, *rotation, context);
        if (!drag) return std::unexpected(drag.error());
        // Drag comes back in ITRF and is rotated to TEME with the transpose, which is the inverse
        // of a rotation matrix.
        acc += m.transpose() * *drag;
    }
    return acc;
}

}  // namespace tarvelo::propagation
