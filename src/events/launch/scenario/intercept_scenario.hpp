#pragma once
// Truth arcs of one screened intercept: the two-body Lambert crossing of the screen is the seed,
// corrected against full-force propagation (and, for finite burns, against the executed burn),
// then flown through the intercept and a tail. KineticHit matches the target's position;
// Rendezvous (co-orbital) also matches its velocity by an arrival burn.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "bodies/satellite/satellite.hpp"
#include "common/performance_priority.hpp"
#include "events/launch/burn_dispersion.hpp"
#include "events/launch/burn_execution_mode.hpp"
#include "events/launch/intercept_endgame.hpp"
#include "events/launch/scenario/launch_scenario_report.hpp"

namespace tarvelo::events {

struct ScenarioConfig {
    double max_time_of_flight = 21600.0;  // s from liftoff
    time::TimeSpan post_intercept_tail{0, 600'000'000'000};
    time::TimeSpan ephemeris_step{0, 60'000'000'000};
    std::uint64_t co_orbital_max_revs = 3;
    std::uint64_t co_orbital_samples_per_rev = 16;
    double crossing_grid_step = 30.0;  // s
    BurnExecutionMode burn_mode = BurnExecutionMode::Finite;
    InterceptEndgame endgame = InterceptEndgame::KineticHit;
    PerformancePriority priority = PerformancePriority::Balanced;
    std::optional<BurnDispersion> dispersion;
};

struct LaunchScenarioError {
    enum class Kind {
        NoCrossing,
        NoArcAboveGround,
        InjectionAscentFailed,
        SeedRecoveryFailed,
        CorrectionDidNotConverge,
        TruthArcFailed,
        NoAlignedEpoch,
        GuidedAscentFailed,
        InsertionFailed,
        RendezvousNotSupported,
        InvalidConfig,
    };
    Kind kind;
    std::string detail;  // the inner error's text

    [[nodiscard]] std::string message() const;
};

struct InterceptDeparture {
    elements::CartesianState state;  // TEME; its epoch is the departure epoch
    time::ModifiedJulianDate launch_epoch;
    time::ModifiedJulianDate intercept_epoch;
    std::optional<time::ModifiedJulianDate> injection_epoch;  // co-orbital only
    double screen_delta_v = 0.0;                               // km/s
    LaunchScenarioKind kind = LaunchScenarioKind::CoOrbital;
};

struct LaunchScenario {
    bodies::Satellite interceptor;
    bodies::Satellite target;
    LaunchScenarioReport report;
};

// The sample counts of the configuration's crossing searches against the screen's bound.
[[nodiscard]] std::expected<void, LaunchScenarioError> check_scenario_samples(const ScenarioConfig& config);

[[nodiscard]] std::expected<LaunchScenario, LaunchScenarioError> generate_intercept_scenario(
    const InterceptDeparture& departure, const bodies::Satellite& target, const ScenarioConfig& config);

}  // namespace tarvelo::events
