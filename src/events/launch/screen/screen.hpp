#pragma once
// The at-risk screen of one liftoff epoch against a catalogue: every target an intercept-intent
// launch could reach within a horizon on the vehicle's budget, by direct ascent (the pad as an
// impulsive departure on the full ideal Δv) and by co-orbital chase (off the nominal injection,
// on the propellant left in the stage burning at injection). Most-threatened first.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "bodies/constellation/constellation.hpp"
#include "bodies/launch_site.hpp"
#include "common/performance_priority.hpp"
#include "events/launch/ascent_profile/ascent_profile.hpp"
#include "events/launch/launch_intercept_mode.hpp"
#include "events/launch/launch_vehicle/launch_vehicle.hpp"
#include "events/launch/screen/launch_intercept.hpp"

namespace tarvelo::events {

struct CoOrbitalScreenConfig {
    double launch_azimuth = 0.0;  // rad, clockwise from north
    GravityTurnSteering steering;
    std::uint64_t max_revs = 1;
};

struct LaunchScreenConfig {
    PerformancePriority priority = PerformancePriority::Balanced;
    double reach_tolerance = 1.0;  // km
    std::optional<CoOrbitalScreenConfig> co_orbital;
};

// The screen grids of a priority: Precision 10 s / 32, Balanced 30 s / 16, Speed 60 s / 8 (the
// nominal ascent flies at the priority's ascent_step).
struct ScreenGrid {
    double crossing_step;                  // s, direct ascent
    std::uint64_t samples_per_revolution;  // co-orbital
};
[[nodiscard]] ScreenGrid screen_grid(PerformancePriority priority) noexcept;

struct LaunchScreenError {
    enum class Kind { InvalidConfig, NoModes, MissingCoOrbitalConfig, AscentFailed, SitePlacement };
    Kind kind;
    std::string detail;

    [[nodiscard]] std::string message() const;
};

// The inner texts of the sample-count refusals, or none: a horizon over the crossing step, and
// revolutions times samples per revolution, may not exceed max_screen_samples.
[[nodiscard]] std::optional<std::string> direct_ascent_samples_problem(double max_time_of_flight,
                                                                       double crossing_step);
[[nodiscard]] std::optional<std::string> co_orbital_samples_problem(std::uint64_t max_revs,
                                                                    std::uint64_t samples_per_revolution);

// The Δv (km/s) of the active stage's remaining propellant at `mass` kg, upper stages inert; the
// index is clamped to the top stage and a NaN mass or one above the full stack counts as full.
[[nodiscard]] double remaining_stage_delta_v(const LaunchVehicle& vehicle, std::size_t stage_index,
                                             double mass) noexcept;

// The screen; `nominal` is an ascent already flown for this liftoff with the co-orbital steering
// (its last sample is the injection), else the co-orbital screen flies its own.
[[nodiscard]] std::expected<LaunchInterceptReport, LaunchScreenError> screen_launch_intercepts(
    const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    double max_time_of_flight, std::span<const LaunchInterceptMode> modes, const LaunchScreenConfig& config,
    const bodies::Constellation& constellation, const AscentProfile* nominal = nullptr);

}  // namespace tarvelo::events
