#pragma once
// The time of closest approach of two satellites inside a window, and the knot kernel that
// screens two cached grids directly with a cubic Hermite model of the relative motion.
#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

struct CloseApproach {
    ModifiedJulianDate epoch;  // time of closest approach
    std::string primary_id;
    std::string secondary_id;
    double distance = 0.0;  // km
};

// The close approaches found over a search range within a distance.
struct CloseApproachReport {
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    double distance_threshold = 0.0;  // km
    std::vector<CloseApproach> close_approaches;
};

// One satellite's knots: knot k is the state at origin + k * step.
struct KnotView {
    std::span<const std::array<double, 3>> positions;   // km
    std::span<const std::array<double, 3>> velocities;  // km/s, at least as many as positions
    std::string_view id;
};

// The search window [start, end] of a screen whose knots enclose it: approaches are sought
// on the knot intervals clipped to it, and its ends count as samples.
struct SearchWindow {
    ModifiedJulianDate start;
    ModifiedJulianDate end;
};

// The closest approach on two knot grids within `distance_threshold`, or none (also for a
// step that is not positive or fewer than two knots). A is the primary. `last_step`: the length
// of the final interval when the grids end on a shorter step. With a window, only approaches
// inside it (none when its epochs cannot be related to the origin).
[[nodiscard]] std::optional<CloseApproach> pair_close_approach_on_knots(
    const KnotView& a, const KnotView& b, const ModifiedJulianDate& origin, double step, double distance_threshold,
    std::optional<double> last_step = std::nullopt, const std::optional<SearchWindow>& window = std::nullopt);

// Every local minimum of the same model within `distance_threshold`, at most one per knot
// interval, in time order: a pair that passes near each other on several orbits, of which a
// coarse model may not rank the closest first.
[[nodiscard]] std::vector<CloseApproach> pair_minima_on_knots(const KnotView& a, const KnotView& b,
                                                              const ModifiedJulianDate& origin, double step,
                                                              double distance_threshold,
                                                              std::optional<double> last_step,
                                                              const SearchWindow& window);

// (tau, distance): the smallest |P(tau)| of the Hermite relative position P over one interval
// of `step` seconds, tau in [0, 1]; among equal ranges the earliest.
[[nodiscard]] std::pair<double, double> newton_refine(const Eigen::Vector3d& dr0, const Eigen::Vector3d& dv0,
                                                      const Eigen::Vector3d& dr1, const Eigen::Vector3d& dv1,
                                                      double step);

// The closest approach of `a` and `b` in [start, end] when within the threshold: on the knots
// of two TEME caches on matching grids, by a scan of the caches, or by propagating copies.
// Neither satellite changes.
[[nodiscard]] std::expected<std::optional<CloseApproach>, PropagationError> get_close_approach(
    const Satellite& a, const Satellite& b, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
    double distance_threshold);

}  // namespace tarvelo::bodies
