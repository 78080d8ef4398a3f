/*
 * Checks and counts the epochs of a fixed-step grid from start to end. grid_end puts end into
 * start's time system and reports a failed conversion as EOPUnavailable; ends_before and
 * grid_epoch_count build on it, and a count is refused when its last step would pass the last
 * representable epoch. checked_grid_window and checked_grid_memory turn these checks into error
 * text for users, the second also comparing the grid's estimated size with the memory available.
 */
#include "bodies/satellite/grid_epochs.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "common/system_memory.hpp"

namespace tarvelo::bodies {

namespace {

using i128 = __int128;

// Computed in 128 bits because days times nanoseconds per day overflows 64 bits: 1,000,000 days ×
// 8.64e13 ns is 8.64e19, past the int64 limit of about 9.22e18.
i128 nanoseconds_of(std::int64_t days, std::int64_t nanoseconds) {
    return static_cast<i128>(days) * time::NANOSECONDS_PER_DAY + nanoseconds;
}

// Whether start + steps x step (exact) lies beyond the last representable epoch.
bool walk_saturates(const time::ModifiedJulianDate& start, const time::TimeSpan& step, std::uint64_t steps) {
    const i128 step_ns = nanoseconds_of(step.days, step.nanoseconds);
    // No steps, or a step that is not positive, never moves the walk forward, so it cannot pass
    // the end.
    if (steps == 0 || step_ns <= 0) return false;
    const i128 room = nanoseconds_of(time::MAX_DAYS, time::NANOSECONDS_PER_DAY - 1) -
                      nanoseconds_of(start.days, start.nanoseconds);
    // Integer division rounds down, so steps > floor(room/step) exactly when steps × step > room:
    // with room 100 ns and step 30 ns, 3 steps (90 ns) fit and 4 (120 ns) do not.
    return static_cast<i128>(steps) > room / step_ns;  // steps x step > room, without the product
}

}  // namespace

std::expected<time::ModifiedJulianDate, propagation::PropagationError> grid_end(const time::ModifiedJulianDate& start,
                                                                               const time::ModifiedJulianDate& end) {
    auto last = end_in_start_system(start, end);
    if (!last) {
        return std::unexpected(propagation::PropagationError::with_text(propagation::PropagationErrorKind::EOPUnavailable,
                                                                        last.error().message()));
    }
    return *last;
}

std::expected<bool, propagation::PropagationError> ends_before(const time::ModifiedJulianDate& start,
                                                             const time::ModifiedJulianDate& end) {
    const auto last = grid_end(start, end);
    if (!last) return std::unexpected(last.error());
    // Only a strict precedence counts as inverted; equal epochs pass.
    return *last < start;
}

std::expected<std::uint64_t, propagation::PropagationError> grid_epoch_count(const time::ModifiedJulianDate& start,
                                                                             const time::ModifiedJulianDate& end_epoch,
                                                                             const time::TimeSpan& step) {
    const auto last = grid_end(start, end_epoch);
    if (!last) return std::unexpected(last.error());
    const auto& end = *last;
    // The nanosecond difference may be negative and offsets the whole days, so 1 day minus 0.5 s
    // gives 86399.5.
    const double span = static_cast<double>(end.days - start.days) * 86400.0 +
                        static_cast<double>(end.nanoseconds - start.nanoseconds) * 1e-9;
    auto count = propagation::grid_epoch_count(span, step.in_seconds());
    // The last grid epoch is start plus count − 1 steps, so that is the walk tested for
    // saturation.
    if (count && walk_saturates(start, step, *count - 1))
        return std::unexpected(propagation::PropagationError::invalid_step_size(step.in_seconds()));
    return count;
}

std::expected<std::uint64_t, std::string> checked_grid_window(const time::ModifiedJulianDate& start,
                                                              const time::ModifiedJulianDate& end,
                                                              const time::TimeSpan& step) {
    const auto inverted = ends_before(start, end);
    if (!inverted) return std::unexpected(inverted.error().message());
    if (*inverted) return std::unexpected(fmt::format("end {} is before start {}", end.to_iso(), start.to_iso()));
    // Nanoseconds divided, not multiplied by 1e-9, so that 60 s reads as 60 and not 60.00000000000001.
    const double seconds = static_cast<double>(step.days) * 86400.0 + static_cast<double>(step.nanoseconds) / 1e9;
    // Written as a negation so that a NaN step, which fails every comparison, is refused too.
    if (!(seconds > 0.0 && std::isfinite(seconds)))
        return std::unexpected(fmt::format("step must be positive, got {} s", text::plain(seconds)));
    const auto count = grid_epoch_count(start, end, step);
    if (!count)
        return std::unexpected(fmt::format("step {} s from {} to {} makes more than {} epochs", text::plain(seconds),
                                           start.to_iso(), end.to_iso(), propagation::MAX_GRID_EPOCHS));
    return *count;
}

std::expected<void, std::string> checked_grid_memory(const time::ModifiedJulianDate& start,
                                                    const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                                    std::size_t members, double row_bytes) {
    const auto epochs = checked_grid_window(start, end, step);
    if (!epochs) return std::unexpected(epochs.error());
    const auto available = memory::available_bytes();
    // Estimated as members × epochs × row bytes, for example 100 × 1,000,000 × 64 bytes = 6.4e9
    // bytes, about 5.96 GiB.
    const double needed = static_cast<double>(members) * static_cast<double>(*epochs) * row_bytes;
    // When the available memory cannot be read, the check passes rather than refusing the grid.
    if (!available || needed <= static_cast<double>(*available)) return {};
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    return std::unexpected(fmt::format(
        "step {} s from {} to {} makes {} epochs for each of {} satellites, about {:.2f} GiB, more than the {:.2f} "
        "GiB of memory available; ask for fewer satellites, a shorter window or a longer step",
        text::plain(step.in_seconds()), start.to_iso(), end.to_iso(), *epochs, members, needed / gib,
        static_cast<double>(*available) / gib));
}

}  // namespace tarvelo::bodies
