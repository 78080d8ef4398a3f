#pragma once
// The grid of a window: start, start + step, ... strictly before end (each step added to the
// running epoch, which keeps start's time system), then end itself unless it equals start.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "bodies/window_end.hpp"
#include "propagation/grid_count.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::bodies {

// end_in_start_system with its failure as a PropagationError (EOPUnavailable).
[[nodiscard]] std::expected<time::ModifiedJulianDate, propagation::PropagationError> grid_end(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);

// Whether `end` is an earlier instant than `start`: written in another time system, the day and
// nanosecond fields alone do not tell. Fails when the two systems cannot be related.
[[nodiscard]] std::expected<bool, propagation::PropagationError> ends_before(const time::ModifiedJulianDate& start,
                                                                           const time::ModifiedJulianDate& end);

// The epochs of that grid, bounded by grid_epoch_count; the span is measured on the fields of
// grid_end, as the walk compares them. A walk whose last step would pass the last representable
// epoch is refused too: add_span saturates there, so a walk towards an end at that limit would
// never arrive.
[[nodiscard]] std::expected<std::uint64_t, propagation::PropagationError> grid_epoch_count(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const time::TimeSpan& step);

// A window and step a caller passes for a grid, checked before anything is sized by them: the
// end not before the start, a positive finite step, at most MAX_GRID_EPOCHS epochs. The refusal
// names the argument and its value.
[[nodiscard]] std::expected<std::uint64_t, std::string> checked_grid_window(const time::ModifiedJulianDate& start,
                                                                           const time::ModifiedJulianDate& end,
                                                                           const time::TimeSpan& step);

// The same grid for `members` members, each epoch of each taking `row_bytes`, checked against the
// memory the process can still take; the refusal names the step, the window and the sizes.
[[nodiscard]] std::expected<void, std::string> checked_grid_memory(const time::ModifiedJulianDate& start,
                                                                   const time::ModifiedJulianDate& end,
                                                                   const time::TimeSpan& step, std::size_t members,
                                                                   double row_bytes);

// Calls `visit(epoch)` on each grid epoch in order until it returns false, once the grid's
// count passes grid_epoch_count; a grid it refuses is refused before any visit. The step must
// be positive and end not before start.
template <typename Visit>
[[nodiscard]] std::expected<void, propagation::PropagationError> for_each_grid_epoch(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const time::TimeSpan& step,
    Visit&& visit) {
    const auto last = grid_end(start, end);
    if (!last) return std::unexpected(last.error());
    if (const auto count = grid_epoch_count(start, *last, step); !count) return std::unexpected(count.error());
    time::ModifiedJulianDate t = start;
    while (t < *last) {
        if (!visit(t)) return {};
        t = t.add_span(step);
    }
    (void)visit(*last);  // also the single epoch of an empty window
    return {};
}

}  // namespace tarvelo::bodies
