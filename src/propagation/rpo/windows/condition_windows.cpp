/*
 * Turns a relative trajectory into condition windows by sampling a signed gate margin. margin_at
 * maps one (segment, epoch) to a margin and consults the chief ephemeris only when a lighting gate
 * is on. scan passes that margin to scan_margin_spans and then removes windows shorter than the
 * minimum duration. find_condition_windows runs the crossing-permission tests first and returns
 * nothing when a forbidden axis is involved.
 */
#include "propagation/rpo/windows/condition_windows.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "propagation/rpo/windows/axis_crossings.hpp"
#include "propagation/rpo/windows/chief_coverage.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"
#include "propagation/rpo/windows/span_scan.hpp"
#include "propagation/rpo/windows/trajectory_kind.hpp"

namespace tarvelo::propagation {
namespace {

// Below every real margin, so an unevaluable sample counts as a failing gate rather than producing
// NaN.
constexpr double CLOSED = -std::numeric_limits<double>::infinity();

// Instantiated on the concrete trajectory kind so that the per-sample call is direct.
template <typename Trajectory>
double margin_at(const Trajectory& trajectory, std::uint64_t segment, const time::ModifiedJulianDate& epoch,
                 const elements::Ephemeris& chief, const RPOConstraints& constraints, bool lighting) {
    // The relative state is checked first. Without lighting the chief is never read, and with
    // lighting its coverage is checked before interpolating, so no chief state outside its knots
    // is used.
    const auto relative = trajectory.get_relative_state(segment, epoch);
    if (!relative) return CLOSED;
    if (!lighting) return fold_gate_margin(*relative, std::nullopt, constraints);
    if (!detail::chief_covers(chief, epoch)) return CLOSED;
    const auto chief_state = chief.get_state_at_epoch(epoch);
    if (!chief_state) return CLOSED;
    const auto illumination = RPOIllumination::at_epoch(epoch, *chief_state, relative->position);
    if (!illumination) return CLOSED;
    return fold_gate_margin(*relative, illumination, constraints);
}

template <typename Trajectory>
std::vector<RPOWindow> scan(const Trajectory& trajectory, const elements::Ephemeris& chief,
                            const RPOConstraints& constraints, const time::TimeSpan& step) {
    // Computed once per scan rather than once per sample.
    const bool lighting = constraints.has_lighting_gate();
    std::vector<RPOWindow> windows =
        scan_margin_spans(trajectory, step, [&](std::uint64_t segment, const time::ModifiedJulianDate& t) {
            return margin_at(trajectory, segment, t, chief, constraints, lighting);
        });
    // Windows whose length cannot be computed, or is below d, are removed; d of zero or less keeps
    // everything. For example, with d = 60 s a 59.5 s window is erased and a 60 s window is kept.
    const double d = seconds_of(constraints.minimum_duration);
    if (d > 0.0) {
        std::erase_if(windows, [&](const RPOWindow& w) {
            const auto length = w.end_epoch.sub(w.start_epoch);
            return !(length && seconds_of(*length) >= d);
        });
    }
    return windows;
}

}  // namespace

double condition_margin_at(const RelativeTrajectory& trajectory, std::uint64_t segment,
                           const time::ModifiedJulianDate& epoch, const elements::Ephemeris& chief,
                           const RPOConstraints& constraints, bool lighting) {
    // Called through the base class, so each state lookup here is a virtual call.
    return margin_at(trajectory, segment, epoch, chief, constraints, lighting);
}

std::vector<RPOWindow> scan_condition_windows(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                              const RPOConstraints& constraints, const time::TimeSpan& step) {
    // The lambda receives the trajectory as its concrete kind, so scan is instantiated for that
    // kind.
    return on_trajectory_kind(trajectory, [&](const auto& kind) { return scan(kind, chief, constraints, step); });
}

std::vector<RPOWindow> find_condition_windows(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                              const RPOConstraints& constraints, const time::TimeSpan& step) {
    // The radial (v-bar) test runs first; if it forbids, the in-track pass is never made.
    if (!constraints.allow_v_bar_crossing && requires_crossing_permission(trajectory, AxisComponent::RADIAL, step))
        return {};
    if (!constraints.allow_r_bar_crossing && requires_crossing_permission(trajectory, AxisComponent::IN_TRACK, step))
        return {};
    return scan_condition_windows(trajectory, chief, constraints, step);
}

}  // namespace tarvelo::propagation
