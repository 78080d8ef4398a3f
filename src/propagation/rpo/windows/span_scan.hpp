#pragma once
// The spans of a relative trajectory on which a signed margin holds (>= 0), walked segment by
// segment on the scan grid: a segment's first boundary opens or closes a span exactly there,
// interior sign changes are refined to their epoch, and a span still open at the end closes at
// the trajectory's end. The condition windows and the waypoint inside spans are both this scan.
#include <cstdint>
#include <optional>
#include <vector>

#include "propagation/rpo/windows/condition_windows.hpp"
#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"

namespace tarvelo::propagation {

// margin(segment, epoch) -> double, -inf where it cannot be evaluated. Empty for a step that is
// not positive or a trajectory that describes no span; memory grows with the spans found only.
template <typename Trajectory, typename Margin>
[[nodiscard]] std::vector<RPOWindow> scan_margin_spans(const Trajectory& trajectory, const time::TimeSpan& step,
                                                       Margin&& margin_on) {
    std::vector<RPOWindow> spans;
    const double s = seconds_of(step);
    const auto boundaries = trajectory.segment_boundaries();
    if (!(s > 0.0) || boundaries.size() < 2) return spans;
    std::optional<time::ModifiedJulianDate> open;
    for (std::uint64_t i = 0; i + 1 < boundaries.size(); ++i) {
        auto margin = [&](const time::ModifiedJulianDate& t) { return margin_on(i, t); };
        time::ModifiedJulianDate previous = boundaries[i];
        double previous_margin = margin(previous);
        // Boundary edges are not refined: a burn that breaks or restores a gate does so exactly
        // at its epoch.
        if (!open && previous_margin >= 0.0) open = previous;
        if (open && previous_margin < 0.0) {
            spans.push_back({*open, previous});
            open.reset();
        }
        const ScanGrid grid = ScanGrid::over(boundaries[i], boundaries[i + 1], s);
        for (std::uint64_t k = 0; k < grid.size(); ++k) {
            const time::ModifiedJulianDate t = grid[k];
            const double m = margin(t);
            if (previous_margin >= 0.0 && m < 0.0) {
                spans.push_back({*open, refine_epoch_crossing(previous, t, previous_margin, m, margin)});
                open.reset();
            } else if (previous_margin < 0.0 && m >= 0.0) {
                open = refine_epoch_crossing(previous, t, previous_margin, m, margin);
            }
            previous = t;
            previous_margin = m;
        }
    }
    if (open) spans.push_back({*open, boundaries.back()});
    return spans;
}

}  // namespace tarvelo::propagation
