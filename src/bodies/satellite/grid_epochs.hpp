#pragma once
// The grid of a window: start, start + step, ... strictly before end (each step added to the
// running epoch, which keeps start's time system), then end itself unless it equals start.
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// Calls `visit(epoch)` on each grid epoch in order until it returns false. The step must be
// positive and end not before start.
template <typename Visit>
void for_each_grid_epoch(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                         const time::TimeSpan& step, Visit&& visit) {
    time::ModifiedJulianDate t = start;
    while (t < end) {
        if (!visit(t)) return;
        t = t.add_span(step);
    }
    (void)visit(end);  // also the single epoch of an empty window
}

}  // namespace tarvelo::bodies
