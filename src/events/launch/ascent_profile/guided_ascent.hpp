#pragma once
// Guided ascent onto a target plane and injection energy: the shooting residual of one
// (azimuth, kick angle, cutoff) triple, the diagnosis of a solve that failed, the final flight,
// and the bounded Newton shooting over them with a finite-difference Jacobian and a
// backtracking line search.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "events/launch/ascent_profile/ascent_profile.hpp"
#include "events/launch/injection_target/injection_target.hpp"

namespace tarvelo::events {

struct GuidedAscentError {
    enum class Kind : std::uint8_t {
        AscentEvaluation,                   // ascent: the flight's error
        InclinationBelowLatitude,           // a: inclination, b: |latitude|
        InclinationAboveRetrogradeCeiling,  // a: inclination, b: |latitude|
        RequiredAzimuthOutsideCorridor,     // a: azimuth, b: corridor min, c: corridor max
        InjectionSpeedOverBudget,           // a: target speed, b: best achievable speed
        ShootingDidNotConverge,             // iterations, a: residual norm
    };
    Kind kind;
    AscentError ascent{AscentError::Kind::AzimuthOutsideCorridor};
    double a = 0.0, b = 0.0, c = 0.0;
    std::uint64_t iterations = 0;

    [[nodiscard]] std::string message() const;
};

struct GuidedAscentConfig {
    KickTrigger trigger{KickTrigger::Kind::Altitude, 2000.0};
    double speed_tolerance = 1e-6;  // km/s
    PerformancePriority priority = PerformancePriority::Balanced;
};

// What every flight of one solve shares.
struct GuidedAscentContext {
    elements::CartesianState pad;  // TEME liftoff state at the launch epoch
    time::ModifiedJulianDate launch_epoch;
    const LaunchVehicle* vehicle = nullptr;
    const bodies::LaunchSite* site = nullptr;
    InjectionTarget target;
};

// (node error wrapped into (-pi, pi], flight-path-angle error, speed error) at injection of the
// gravity turn with kick `kick` (clamped into [0, pi/2]) cut off at `cutoff` (at least 0.01 s).
[[nodiscard]] std::expected<std::array<double, 3>, GuidedAscentError> shooting_plane_residual(
    const GuidedAscentConfig& config, const GuidedAscentContext& context, double azimuth, double kick, double cutoff);

// Over budget when a burn to depletion falls short of the target speed by more than the
// tolerance; not converged otherwise, also when that flight fails.
[[nodiscard]] GuidedAscentError diagnose_shooting_failure(const GuidedAscentConfig& config,
                                                          const GuidedAscentContext& context, std::uint64_t iterations,
                                                          double azimuth, double kick, double residual_norm);

// The converged ascent with every sample kept and the solve's outcome attached.
[[nodiscard]] std::expected<AscentProfile, GuidedAscentError> fly_guided(const GuidedAscentConfig& config,
                                                                         const GuidedAscentContext& context,
                                                                         double azimuth, double kick, double cutoff,
                                                                         std::uint64_t iterations,
                                                                         double residual_norm);

// Solves (azimuth, kick, cutoff) onto `target` from the pad of `site` at `launch_epoch`,
// starting from the first usable azimuth candidate (finite and inside the corridor; A2 replaces
// A1 when its nominal node error is strictly smaller), and flies the converged ascent.
[[nodiscard]] std::expected<AscentProfile, GuidedAscentError> solve_guided_ascent(
    const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    const InjectionTarget& target, double candidate_a1, double candidate_a2, PerformancePriority priority);

}  // namespace tarvelo::events
