#pragma once
// Condition windows: the spans of a relative trajectory in which every gate of one set holds. A
// coarse scan of the signed margin at a fixed step over every coast segment, each interior sign
// change refined to its epoch, behind the all-or-nothing crossing-permission check.
//
// Notes: a gate that fails and recovers between two samples is invisible; the step must be finer
// than the shortest gate excursion. Samples are walked, never listed, so memory grows with the
// windows found only, whatever the step.
#include <vector>

#include "elements/ephemeris.hpp"
#include "propagation/rpo/windows/relative_trajectory.hpp"
#include "propagation/rpo/windows/rpo_constraints.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

// Closed at both ends: every gate holds at start_epoch and at end_epoch.
struct RPOWindow {
    time::ModifiedJulianDate start_epoch;
    time::ModifiedJulianDate end_epoch;

    friend bool operator==(const RPOWindow&, const RPOWindow&) = default;
};

// The margin at one epoch on one coast segment: -inf when the relative state cannot be had, or
// a lighting gate is enabled and the chief arc does not cover the epoch (ends included) or
// cannot resolve the illumination there. The chief arc is read only when `lighting` is set.
[[nodiscard]] double condition_margin_at(const RelativeTrajectory& trajectory, std::uint64_t segment,
                                         const time::ModifiedJulianDate& epoch, const elements::Ephemeris& chief,
                                         const RPOConstraints& constraints, bool lighting);

// The windows ascending; none when a forbidden axis is crossed or occupied (radial test first),
// the step is not positive or the trajectory describes no span. Never fails.
[[nodiscard]] std::vector<RPOWindow> find_condition_windows(const RelativeTrajectory& trajectory,
                                                            const elements::Ephemeris& chief,
                                                            const RPOConstraints& constraints,
                                                            const time::TimeSpan& step);
// The same without the permission check, for callers that judged the crossings already.
[[nodiscard]] std::vector<RPOWindow> scan_condition_windows(const RelativeTrajectory& trajectory,
                                                            const elements::Ephemeris& chief,
                                                            const RPOConstraints& constraints,
                                                            const time::TimeSpan& step);

}  // namespace tarvelo::propagation
