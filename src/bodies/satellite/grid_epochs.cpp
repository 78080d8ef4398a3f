#include "bodies/satellite/grid_epochs.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::bodies {

std::expected<std::uint64_t, std::string> checked_grid_window(const time::ModifiedJulianDate& start,
                                                              const time::ModifiedJulianDate& end,
                                                              const time::TimeSpan& step) {
    if (end < start) return std::unexpected(fmt::format("end {} is before start {}", end.to_iso(), start.to_iso()));
    // Nanoseconds divided, not multiplied by 1e-9, so that 60 s reads as 60 and not 60.00000000000001.
    const double seconds = static_cast<double>(step.days) * 86400.0 + static_cast<double>(step.nanoseconds) / 1e9;
    if (!(seconds > 0.0 && std::isfinite(seconds)))
        return std::unexpected(fmt::format("step must be positive, got {} s", text::plain(seconds)));
    const auto count = grid_epoch_count(start, end, step);
    if (!count)
        return std::unexpected(fmt::format("step {} s from {} to {} makes more than {} epochs", text::plain(seconds),
                                           start.to_iso(), end.to_iso(), propagation::MAX_GRID_EPOCHS));
    return *count;
}

}  // namespace tarvelo::bodies
