/*
 * Finds where a relative trajectory's radial (x) or in-track (y) position changes sign, and
 * whether it keeps one strict sign throughout, by sampling each segment at its start and along its
 * scan grid. walk drives every check, visiting points in order and watching for cancellation.
 * crossings locates bracketed sign changes, while keeps_one_strict_sign and both_signs stop at the
 * first zero, unevaluable value or sign flip. The public functions dispatch on the trajectory's
 * concrete kind and treat a non-positive step or fewer than two boundaries as degenerate;
 * check_scan_size bounds the point count.
 */
#include "propagation/rpo/windows/axis_crossings.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "parallel/long_call.hpp"
#include "propagation/grid_count.hpp"
#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"
#include "propagation/rpo/windows/trajectory_kind.hpp"

namespace tarvelo::propagation {
namespace {

// The component on one segment; NaN when unevaluable (absent state or a non-finite value).
template <typename Trajectory>
double component_at(const Trajectory& trajectory, std::uint64_t segment, const time::ModifiedJulianDate& epoch,
                    AxisComponent component) {
    const auto state = trajectory.get_relative_state(segment, epoch);
    if (!state) return std::nan("");
    // RADIAL reads position x, and every other component reads position y.
    const double value = component == AxisComponent::RADIAL ? state->position.x : state->position.y;
    return std::isfinite(value) ? value : std::nan("");
}

constexpr std::uint64_t CHECKPOINT_INTERVAL = 4096;  // points between looks at a cancelled long call

// Calls visit(segment, epoch) on every point of every segment (its start, then its scan grid,
// the end included) until visit returns false; false when the walk was stopped. A cancelled
// long call stops it with parallel::Cancelled.
template <typename Visit>
bool walk(std::span<const time::ModifiedJulianDate> boundaries, double step, Visit&& visit) {
    for (std::uint64_t i = 0; i + 1 < boundaries.size(); ++i) {
        // Cancellation is checked at each segment start and then after every 4096 grid points (k =
        // 4095, 8191, ...).
        parallel::checkpoint();
        // The third argument marks the segment's start point, which the segment's previous point
        // does not bracket.
        if (!visit(i, boundaries[i], true)) return false;
        const ScanGrid grid = ScanGrid::over(boundaries[i], boundaries[i + 1], step);
        for (std::uint64_t k = 0; k < grid.size(); ++k) {
            if (k % CHECKPOINT_INTERVAL == CHECKPOINT_INTERVAL - 1) parallel::checkpoint();
            if (!visit(i, grid[k], false)) return false;
        }
    }
    return true;
}

template <typename Trajectory>
std::vector<time::ModifiedJulianDate> crossings(const Trajectory& trajectory, AxisComponent component, double s) {
    std::vector<time::ModifiedJulianDate> out;
    // A zero never sets the sign, so a touch of zero followed by the same sign is not a crossing.
    std::optional<bool> negative;  // the current sign; absent until the first non-zero value
    time::ModifiedJulianDate previous;
    double previous_value = std::nan("");
    walk(trajectory.segment_boundaries(), s, [&](std::uint64_t segment, const time::ModifiedJulianDate& t, bool first) {
        const double v = component_at(trajectory, segment, t, component);
        // A segment's first point never closes a crossing, so a sign jump across an impulse
        // boundary is not listed.
        if (!first && !std::isnan(v) && v != 0.0 && negative && (v < 0.0) != *negative) {
            // With an unevaluable previous value the crossing is placed at the bracket's midpoint.
            if (std::isnan(previous_value)) {
                out.push_back(detail::bracket_midpoint(previous, t));
            } else if (previous_value == 0.0) {
                out.push_back(previous);
            } else {
                // Both ends are finite and of opposite sign here, so the crossing is refined
                // within the current segment.
                out.push_back(refine_epoch_crossing(previous, t, previous_value, v, [&](const auto& epoch) {
                    return component_at(trajectory, segment, epoch, component);
                }));
            }
        }
        if (!std::isnan(v) && v != 0.0) negative = v < 0.0;
        previous = t;
        previous_value = v;
        return true;
    });
    return out;
}

template <typename Trajectory>
bool keeps_one_strict_sign(const Trajectory& trajectory, AxisComponent component, double s) {
    std::optional<bool> negative;
    return walk(trajectory.segment_boundaries(), s, [&](std::uint64_t segment, const time::ModifiedJulianDate& t, bool) {
        const double v = component_at(trajectory, segment, t, component);
        // A zero or unevaluable value ends the walk as a failure, just as a sign flip does.
        if (std::isnan(v) || v == 0.0) return false;
        if (!negative) negative = v < 0.0;
        return (v < 0.0) == *negative;
    });
}

template <typename Trajectory>
CrossingRequirements both_signs(const Trajectory& trajectory, double s) {
    // Each flag turns true once its axis shows a zero, an unevaluable value or a sign flip.
    CrossingRequirements out{false, false};
    std::optional<bool> radial_negative, in_track_negative;
    auto fails = [](double v, std::optional<bool>& negative) {
        if (!std::isfinite(v) || v == 0.0) return true;
        if (!negative) negative = v < 0.0;
        return (v < 0.0) != *negative;
    };
    walk(trajectory.segment_boundaries(), s, [&](std::uint64_t segment, const time::ModifiedJulianDate& t, bool) {
        const auto state = trajectory.get_relative_state(segment, t);
        const double radial = state ? state->position.x : std::nan("");
        const double in_track = state ? state->position.y : std::nan("");
        out.radial = out.radial || fails(radial, radial_negative);
        out.in_track = out.in_track || fails(in_track, in_track_negative);
        // The walk stops once both axes have failed, since nothing further can change the result.
        return !(out.radial && out.in_track);
    });
    return out;
}

bool degenerate(const RelativeTrajectory& trajectory, double s) {
    // !(s > 0.0) also catches a NaN step.
    return !(s > 0.0) || trajectory.segment_boundaries().size() < 2;
}

}  // namespace

std::expected<void, std::string> check_scan_size(const RelativeTrajectory& trajectory, const time::TimeSpan& step) {
    const double s = seconds_of(step);
    if (degenerate(trajectory, s)) return {};
    const auto boundaries = trajectory.segment_boundaries();
    std::uint64_t points = 0;
    for (std::uint64_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::uint64_t samples = ScanGrid::over(boundaries[i], boundaries[i + 1], s).size();
        // Capping each segment's count keeps the sum from overflowing; the +1 counts the segment's
        // start point.
        points += std::min(samples, MAX_GRID_EPOCHS) + 1;  // the segment's start and its grid
        // The check runs after each segment, so a scan that is too large is rejected before the
        // remaining segments are counted.
        if (points > MAX_GRID_EPOCHS)
            return std::unexpected(fmt::format("step {} s samples the trajectory more than {} times", text::plain(s),
                                               MAX_GRID_EPOCHS));
    }
    return {};
}

CrossingRequirements requires_crossing_permissions(const RelativeTrajectory& trajectory, const time::TimeSpan& step) {
    const double s = seconds_of(step);
    // A degenerate trajectory or step gives the value-initialised result.
    if (degenerate(trajectory, s)) return {};
    return on_trajectory_kind(trajectory, [&](const auto& kind) { return both_signs(kind, s); });
}

std::vector<time::ModifiedJulianDate> find_axis_crossings(const RelativeTrajectory& trajectory,
                                                          AxisComponent component, const time::TimeSpan& step) {
    const double s = seconds_of(step);
    if (degenerate(trajectory, s)) return {};
    return on_trajectory_kind(trajectory, [&](const auto& kind) { return crossings(kind, component, s); });
}

bool requires_crossing_permission(const RelativeTrajectory& trajectory, AxisComponent component,
                                  const time::TimeSpan& step) {
    const double s = seconds_of(step);
    // A degenerate trajectory or step cannot show one strict sign, so permission is required.
    if (degenerate(trajectory, s)) return true;
    return !on_trajectory_kind(trajectory, [&](const auto& kind) { return keeps_one_strict_sign(kind, component, s); });
}

}  // namespace tarvelo::propagation
