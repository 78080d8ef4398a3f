#pragma once
// The insertion orbits a vehicle reaches from a site at one launch epoch, by a forward sweep of
// gravity-turn ascents over launch azimuth x kick angle x energy allocation (the cutoff as a
// fraction of the burn-to-depletion time), with no boundary-value solve and no random draws.
// The ascent has no drag, so the envelope over-states reach.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elements/keplerian_elements.hpp"
#include "events/launch/ascent_profile/ascent_profile.hpp"

namespace tarvelo::events {

struct InjectionEnvelopeConfig {
    PerformancePriority priority = PerformancePriority::Balanced;
    KickTrigger kick_trigger{KickTrigger::Kind::Altitude, 2000.0};
    std::pair<double, double> kick_angle_range{0.30, 0.60};  // rad
    std::pair<double, double> energy_range{0.85, 1.0};
    double perigee_altitude_floor = 0.0;  // km above 6378.137 km

    // The first of the range checks that fails, as its message.
    [[nodiscard]] std::optional<std::string> validate() const;
};

struct InjectionSample {
    elements::CartesianState state;  // TEME injection state
    double launch_azimuth = 0.0;     // rad in [0, 2 pi)
    double kick_angle = 0.0;         // rad
    double energy_allocation = 0.0;  // (0, 1]
    elements::KeplerianElements elements;
};

struct InjectionEnvelopeError {
    enum class Kind { InvalidConfig, Ascent, NoAdmissibleOrbit };
    Kind kind;
    std::string config_message{};
    std::optional<AscentError> ascent{};
    std::size_t grid_points = 0;

    [[nodiscard]] std::string message() const;
};

struct InjectionEnvelope {
    InjectionEnvelopeConfig config;
    std::vector<InjectionSample> samples;  // azimuth outermost, then kick, then energy
    time::ModifiedJulianDate launch_epoch;
    std::size_t total_grid_points = 0;
    std::size_t excluded_count = 0;

    // Grid points per axis: Precision 7, Balanced 5, Speed 3.
    [[nodiscard]] static std::size_t grid_density(PerformancePriority priority) noexcept;

    // Flies the grid on the worker pool; results are collected by grid index, so the envelope
    // is the same on any thread count. The first failing grid point (grid order) fails the sweep.
    [[nodiscard]] static std::expected<InjectionEnvelope, InjectionEnvelopeError> sweep(
        const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
        const InjectionEnvelopeConfig& config, const std::optional<elements::CartesianState>& liftoff);
};

}  // namespace tarvelo::events
