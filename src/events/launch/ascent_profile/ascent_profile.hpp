#pragma once
// Ascent of a multi-stage launch vehicle from a pad to injection: thrust, point-mass plus J2
// gravity and the launch velocity of the rotating Earth; no drag, so every reach derived from
// an ascent is optimistic. Fixed-step classic Runge-Kutta 4 in TEME; every step lands on the
// end of its phase (burn, coast) and every phase ends at a commanded cutoff.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "bodies/launch_site.hpp"
#include "common/performance_priority.hpp"
#include "elements/cartesian_state.hpp"
#include "events/launch/ascent_profile/ascent_error.hpp"
#include "events/launch/ascent_profile/ascent_steering.hpp"
#include "events/launch/launch_vehicle/launch_vehicle.hpp"

namespace tarvelo::events {

// Integration step by priority: Precision 0.02 s, Balanced 0.1 s, Speed 0.5 s.
[[nodiscard]] double ascent_step(PerformancePriority priority) noexcept;

// The most integration steps one ascent may take. It bounds the sample lists of a kept flight
// (about 140 bytes a sample) and the run time of any flight: coasts, a weak stage's burn time
// and a cutoff are caller values that would otherwise size them without limit.
inline constexpr double max_ascent_steps = 2.0e6;

// The end of a flight: the injection state (TEME, with velocity and acceleration), the mass
// then [kg] and the stage separations so far (the index of the stage burning at injection).
struct InjectionPoint {
    elements::CartesianState state;
    double mass = 0.0;
    std::size_t separations = 0;
};

struct AscentProfile {
    std::optional<std::size_t> kick_index;         // first sample after the pitch-over kick
    std::vector<elements::CartesianState> states;  // TEME, liftoff first, injection last
    std::vector<double> masses;                    // kg, one per state
    std::vector<std::size_t> separation_indices;   // burnout samples of the separated stages
    // The shooting solve that produced a guided ascent: iterations and final residual norm.
    std::optional<std::pair<std::uint64_t, double>> shooting;
    // Kept in both modes; without `keep` the lists stay empty and only these describe the end.
    std::optional<elements::CartesianState> last_state;
    double last_mass = 0.0;
    std::size_t sample_count = 0;
    std::size_t separation_count = 0;

    // Flies `steering` from `liftoff` (TEME with velocity; absent: the pad at rest in ITRF at
    // `launch_epoch`). `coasts` is empty or holds one ballistic coast [s] per stage boundary.
    // With `keep` every step is a sample; without it only the last sample and the counts are kept.
    [[nodiscard]] static std::expected<AscentProfile, AscentError> fly_program(
        const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
        std::span<const double> coasts, double launch_azimuth, double step, const AscentSteering& steering,
        const std::optional<elements::CartesianState>& liftoff, bool keep);

    // The same flight without coasts, keeping only its injection point.
    [[nodiscard]] static std::expected<InjectionPoint, AscentError> fly_to_injection(
        const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
        const AscentSteering& steering, const std::optional<elements::CartesianState>& liftoff,
        double launch_azimuth, double step);

    // The pad at rest in ITRF at `epoch`, in TEME (so carrying the Earth-rotation velocity).
    [[nodiscard]] static std::expected<elements::CartesianState, AscentError> pad_state(
        const bodies::LaunchSite& site, const time::ModifiedJulianDate& epoch);
};

}  // namespace tarvelo::events
