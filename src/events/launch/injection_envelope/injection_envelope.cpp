/*
 * Sweeps an n x n x n grid of gravity-turn ascents and keeps each elliptic injection whose perigee
 * clears a floor. sweep validates the config, builds the three axes at the density set by the
 * priority, and adds each stage's propellant mass over its mass flow to get a burn-to-depletion
 * time, which the energy fraction scales into a cutoff. Each flat grid index is decoded into an
 * azimuth, a kick and an energy and flown in parallel. The results are then walked in index order:
 * the first ascent error fails the whole sweep, excluded points are counted, and an envelope with
 * no samples is returned as an error.
 */
#include "events/launch/injection_envelope/injection_envelope.hpp"

#include <cmath>
#include <numbers>
#include <variant>

#include "common/constants.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::events {
namespace {

// Perigee altitude is measured from this fixed radius, not from the local ellipsoid.
constexpr double EARTH_RADIUS = 6378.137;  // km, WGS-84 equatorial

// One grid point: a sample, an exclusion (non-elliptic or below the floor) or an ascent failure.
using PointResult = std::variant<std::monostate, InjectionSample, AscentError>;

// Gives n evenly spaced points from min to max, both ends included; a single point sits at min.
std::vector<double> axis(double min, double max, std::size_t n) {
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k)
        out[k] = n == 1 ? min : min + (max - min) * static_cast<double>(k) / static_cast<double>(n - 1);
    return out;
}

// Azimuths across the corridor, wrapped into [0, 2 pi). The last one is pinned to the upper
// bound: min + span (n-1)/(n-1) can land one rounding step outside a corridor the ascent checks.
std::vector<double> azimuth_axis(const bodies::LaunchSite& site, std::size_t n) {
    const double lo = site.corridor_min, hi = site.corridor_max;
    // A corridor whose max is below its min wraps through zero; e.g. min 5.5 rad and max 0.5 rad
    // give a span of 0.5 + 2 pi - 5.5 ≈ 1.283 rad.
    const double span = hi >= lo ? hi - lo : hi + constants::TWO_PI - lo;
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        // n comes from grid_density, which returns 3, 5 or 7, so n - 1 is at least 2.
        double a = lo + span * static_cast<double>(k) / static_cast<double>(n - 1);
        // fmod followed by adding 2 pi maps a wrapped value back into [0, 2 pi).
        a = std::fmod(a, constants::TWO_PI);
        if (a < 0.0) a += constants::TWO_PI;
        out[k] = a;
    }
    if (n > 1 && !site.contains_azimuth(out.back())) out.back() = hi;
    return out;
}

}  // namespace

// The checks run in order and the first failure is returned. The finiteness checks come before the
// range checks so that a NaN gets its own message.
std::optional<std::string> InjectionEnvelopeConfig::validate() const {
    const auto [kmin, kmax] = kick_angle_range;
    const auto [emin, emax] = energy_range;
    if (!std::isfinite(kmin) || !std::isfinite(kmax)) return "kick-angle bounds must be finite";
    if (!(0.0 <= kmin && kmin <= kmax && kmax <= std::numbers::pi / 2.0))
        return "kick-angle range must satisfy 0 <= min <= max <= pi/2";
    if (!std::isfinite(emin) || !std::isfinite(emax)) return "energy-allocation bounds must be finite";
    // The energy fraction must be strictly positive, because a zero fraction would mean a zero
    // cutoff.
    if (!(0.0 < emin && emin <= emax && emax <= 1.0)) return "energy-allocation range must satisfy 0 < min <= max <= 1";
    // Only finiteness is required, so a negative floor admits orbits whose perigee lies below the
    // reference radius.
    if (!std::isfinite(perigee_altitude_floor)) return "perigee-altitude floor must be finite";
    return std::nullopt;
}

std::string InjectionEnvelopeError::message() const {
    switch (kind) {
        case Kind::InvalidConfig: return "invalid injection-envelope configuration: " + config_message;
        case Kind::Ascent: return "ascent failed during the injection sweep: " + ascent->message();
        case Kind::NoAdmissibleOrbit:
            return "no admissible injection orbit over " + std::to_string(grid_points) +
                   " grid points (all suborbital or non-elliptic)";
    }
    return {};
}

std::size_t InjectionEnvelope::grid_density(PerformancePriority priority) noexcept {
    switch (priority) {
        case PerformancePriority::Precision: return 7;
        case PerformancePriority::Balanced: return 5;
        case PerformancePriority::Speed: return 3;
    }
    // Reached only for a value outside the three named priorities.
    return 5;
}

std::expected<InjectionEnvelope, InjectionEnvelopeError> InjectionEnvelope::sweep(
    const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    const InjectionEnvelopeConfig& config, const std::optional<elements::CartesianState>& liftoff) {
    using E = InjectionEnvelopeError;
    if (auto fault = config.validate()) return std::unexpected(E{E::Kind::InvalidConfig, *fault});
    const std::size_t n = grid_density(config.priority);
    const std::vector<double> azimuths = azimuth_axis(site, n);
    const std::vector<double> kicks = axis(config.kick_angle_range.first, config.kick_angle_range.second, n);
    const std::vector<double> energies = axis(config.energy_range.first, config.energy_range.second, n);
    // Sums, over the stages, propellant mass divided by mass flow thrust / (g0 isp): the seconds
    // needed to burn every stage dry one after another.
    double depletion = 0.0;
    for (const LaunchStage& s : vehicle.stages)
        depletion += s.propellant_mass() / (s.thruster.thrust / (constants::G0_M_S2 * s.thruster.isp));
    const double step = ascent_step(config.priority);

    // Flat index i = azimuth_index n^2 + kick_index n + energy_index; e.g. with n = 5, i = 37 is
    // azimuth 1, kick 2, energy 2.
    const std::size_t total = n * n * n;
    // The lambda only reads captured data and returns the result of its own point, leaving the
    // ordering to the index that parallel_map assigns.
    const auto results = parallel::parallel_map<PointResult>(total, [&](std::size_t i) -> PointResult {
        const double azimuth = azimuths[i / (n * n)];
        const double kick = kicks[(i / n) % n];
        const double energy = energies[i % n];
        auto steering = GravityTurnSteering::make(kick, config.kick_trigger);
        if (!steering) return steering.error();
        // Energy 1.0 leaves the steering with no cutoff, so the vehicle burns to depletion; below
        // 1.0 the cutoff is that fraction of the depletion time.
        if (energy < 1.0) {
            steering = steering->with_cutoff(energy * depletion);
            if (!steering) return steering.error();
        }
        auto injection = AscentProfile::fly_to_injection(vehicle, site, launch_epoch, *steering, liftoff, azimuth, step);
        if (!injection) return injection.error();
        auto elements = elements::KeplerianElements::from_cartesian(injection->state, constants::WGS84_MU);
        // A state that yields no Keplerian elements is counted as excluded, not as an error.
        if (!elements) return std::monostate{};
        // Perigee altitude is a(1 - e) minus the radius; e.g. a = 6800 km and e = 0.01 give 6732 -
        // 6378.137 ≈ 353.9 km.
        const double perigee = elements->semi_major_axis * (1.0 - elements->eccentricity) - EARTH_RADIUS;
        // A perigee equal to the floor is kept.
        if (config.perigee_altitude_floor > perigee) return std::monostate{};
        return InjectionSample{std::move(injection->state), azimuth, kick, energy, *elements};
    });

    InjectionEnvelope out{config, {}, launch_epoch, total, 0};
    for (const PointResult& r : results) {
        // Scanning in grid order means the reported error is the failure with the lowest index,
        // even when later points also failed.
        if (const auto* error = std::get_if<AscentError>(&r)) return std::unexpected(E{E::Kind::Ascent, {}, *error});
        if (const auto* sample = std::get_if<InjectionSample>(&r))
            out.samples.push_back(*sample);
        else
            ++out.excluded_count;
    }
    // No samples and no errors means every point was excluded; the error reports how many grid
    // points were tried.
    if (out.samples.empty()) return std::unexpected(E{E::Kind::NoAdmissibleOrbit, {}, std::nullopt, total});
    return out;
}

}  // namespace tarvelo::events
