#pragma once
// A new launch into a suspected orbit as one observable truth arc: the liftoff epoch in a window
// at which the site passes under the suspected plane, a guided ascent onto a circular parking
// orbit in that plane, and the staged insertion onto the full suspected elements.
#include <expected>
#include <optional>

#include "bodies/launch_site.hpp"
#include "elements/keplerian_elements.hpp"
#include "events/launch/ascent_profile/ascent_steering.hpp"
#include "events/launch/launch_vehicle/launch_vehicle.hpp"
#include "events/launch/pc_refinement/launch_window.hpp"
#include "events/launch/scenario/intercept_scenario.hpp"

namespace tarvelo::events {

// What the launch-time residual reads: every flight lifts off `t` seconds after `start`.
struct PlaneResidualContext {
    time::ModifiedJulianDate start;
    const LaunchVehicle* vehicle = nullptr;
    const bodies::LaunchSite* site = nullptr;
    double launch_azimuth = 0.0;  // rad
    GravityTurnSteering steering;
    PerformancePriority priority = PerformancePriority::Balanced;
    double suspected_node = 0.0;  // rad
};

// The injection node minus the suspected node, wrapped into (-pi, pi], of the ascent lifting
// off at start + t; none when that ascent fails.
[[nodiscard]] std::optional<double> launch_time_plane_residual(const PlaneResidualContext& context, double t);

struct NewLaunchConfig {
    std::optional<BurnDispersion> dispersion;
    double parking_altitude = 185.0;  // km above 6378.137 km
    time::TimeSpan settled_tail{0, 3'600'000'000'000};
    time::TimeSpan ephemeris_step{0, 60'000'000'000};
    BurnExecutionMode burn_mode = BurnExecutionMode::Finite;
    PerformancePriority priority = PerformancePriority::Balanced;
};

struct NewLaunchScenario {
    bodies::Satellite satellite;  // "new_launch", its arc continuous from liftoff through the tail
    LaunchScenarioReport report;
};

[[nodiscard]] std::expected<NewLaunchScenario, LaunchScenarioError> new_launch_into_suspected_orbit(
    const bodies::LaunchSite& site, const LaunchVehicle& vehicle, const elements::KeplerianElements& suspected,
    const LaunchWindow& window, const NewLaunchConfig& config);

}  // namespace tarvelo::events
