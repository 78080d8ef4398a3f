#pragma once
// A launch window swept epoch by epoch into one reachable set, as three unions: where the
// vehicle can inject (envelopes), where a mid-ascent divert can reach (divert clouds), and which
// catalogue objects it can intercept (one best record per target and mode over the window).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/launch_site.hpp"
#include "events/launch/injection_envelope/injection_envelope.hpp"
#include "events/launch/launch_reachable_set/launch_reachable_set.hpp"
#include "events/launch/pc_refinement/launch_window.hpp"
#include "events/launch/pc_refinement/pc_refinement.hpp"
#include "events/launch/screen/screen.hpp"

namespace tarvelo::events {

struct WindowSweepConfig {
    double launch_azimuth = 0.0;  // rad
    GravityTurnSteering steering;
    PerformancePriority priority = PerformancePriority::Balanced;
    std::vector<LaunchInterceptMode> modes{LaunchInterceptMode::DirectAscent};
    std::uint64_t max_revs = 3;
    double reach_tolerance = 1.0;                   // km
    std::optional<InjectionEnvelopeConfig> envelope;  // absent: the defaults at `priority`
    double divert_fraction = 0.5;                   // of each epoch's ascent duration
    double divert_lookahead = 300.0;                // s past the divert time
    std::optional<double> divert_cone;              // rad; absent: the full sphere
    std::optional<PcRefinementConfig> pc_refinement;
};

// One (target, mode) of the window, with the liftoff epoch that minimised its delta-v.
struct WindowIntercept {
    time::ModifiedJulianDate launch_epoch;
    LaunchIntercept intercept;
};

struct WindowSweepError {
    enum class Kind { InvalidConfig, NoModes, Envelope, NominalAscent, Divert, Screen, Refinement };
    Kind kind;
    std::string detail;

    [[nodiscard]] std::string message() const;
};

struct LaunchWindowSweep {
    LaunchWindow window;
    std::vector<time::ModifiedJulianDate> epochs;   // earliest first
    std::vector<InjectionEnvelope> envelopes;       // one per epoch, none when not applicable
    std::vector<LaunchReachableSet> reachable_sets;  // one per epoch
    std::vector<WindowIntercept> intercepts;        // most-threatened first
    double max_time_of_flight = 0.0;                // s
    double budget = 0.0;                            // km/s
    double reach_tolerance = 0.0;                   // km
    std::optional<std::string> envelope_not_applicable;  // why there are no envelopes: the vehicle reaches no orbit
};

[[nodiscard]] std::expected<LaunchWindowSweep, WindowSweepError> sweep_launch_window(
    const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const LaunchWindow& window,
    double max_time_of_flight, const WindowSweepConfig& config, const bodies::Constellation& constellation);

// The folded summaries of the envelope union: NaN values skipped; the RAAN arc is the smallest
// arc covering every node (start > end when it crosses 0).
struct EnvelopeUnion {
    std::uint64_t total_samples = 0;
    std::pair<double, double> inclination_band;  // rad
    std::pair<double, double> apogee_range;      // km altitude
    std::pair<double, double> perigee_range;     // km altitude
    std::pair<double, double> raan_band{0.0, 0.0};
    double raan_band_width = 0.0;
};
[[nodiscard]] EnvelopeUnion fold_envelopes(std::span<const InjectionEnvelope> envelopes);
// The smallest arc covering `nodes` [rad] and its width: the complement of the largest gap.
[[nodiscard]] std::pair<std::pair<double, double>, double> raan_covering_arc(std::vector<double> nodes);

struct ReachableUnion {
    std::uint64_t total_samples = 0;
    double max_extent = 0.0;  // km from each set's nominal state
};
[[nodiscard]] ReachableUnion fold_reachable_sets(std::span<const LaunchReachableSet> sets);

}  // namespace tarvelo::events
