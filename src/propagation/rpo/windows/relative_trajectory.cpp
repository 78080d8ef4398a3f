/*
 * Derives the start, end and interior burn epochs from the boundary list. Fewer than two
 * boundaries means no span, so all three come back empty.
 */
#include "propagation/rpo/windows/relative_trajectory.hpp"

namespace tarvelo::propagation {

std::optional<time::ModifiedJulianDate> RelativeTrajectory::start_epoch() const {
    if (boundaries_.size() < 2) return std::nullopt;
    return boundaries_.front();
}

std::optional<time::ModifiedJulianDate> RelativeTrajectory::end_epoch() const {
    if (boundaries_.size() < 2) return std::nullopt;
    return boundaries_.back();
}

std::span<const time::ModifiedJulianDate> RelativeTrajectory::burn_epochs() const {
    if (boundaries_.size() < 2) return {};
    // Drops the first and last boundary; exactly two boundaries give an empty span.
    return std::span(boundaries_).subspan(1, boundaries_.size() - 2);
}

}  // namespace tarvelo::propagation
