/*
 * Presents two ephemerides as a chaser-relative-to-chief trajectory. create validates the span,
 * reduces the burn epochs to distinct interior boundaries and records the interval both
 * ephemerides cover. get_relative_state interpolates both arcs at an epoch and returns the chaser
 * in the chief's rotating frame, only inside that interval.
 */
#include "propagation/rpo/windows/propagated_trajectory.hpp"

#include <algorithm>

namespace tarvelo::propagation {

TargetingResult<PropagatedTrajectory> PropagatedTrajectory::create(const elements::Ephemeris& chief,
                                                                   const elements::Ephemeris& chaser,
                                                                   const time::ModifiedJulianDate& start,
                                                                   const time::ModifiedJulianDate& end,
                                                                   std::vector<time::ModifiedJulianDate> burns) {
    // Zero, negative or NaN spans are rejected.
    auto span = span_seconds(end, start);
    if (!span) return std::unexpected(span.error());
    if (!(*span > 0.0)) return std::unexpected(TargetingError::span(*span));

    // Only strictly interior burns are kept; sorting makes duplicates adjacent so unique removes
    // them. For example, with start 0, end 10 and burns {5, 0, 5, 12}, only {5} remains.
    std::erase_if(burns, [&](const auto& b) { return !(start < b && b < end); });
    std::ranges::stable_sort(burns);
    burns.erase(std::unique(burns.begin(), burns.end()), burns.end());

    PropagatedTrajectory out(chief, chaser);
    out.boundaries_.reserve(burns.size() + 2);
    out.boundaries_.push_back(start);
    out.boundaries_.insert(out.boundaries_.end(), burns.begin(), burns.end());
    out.boundaries_.push_back(end);
    // Coverage runs from the later first epoch to the earlier last epoch; for a chief over [0,
    // 100] and a chaser over [20, 120] it is [20, 100]. With an empty arc or no overlap,
    // coverage_start_ stays absent.
    if (!chief.states.empty() && !chaser.states.empty()) {
        const auto first = std::max(chief.states.front().epoch, chaser.states.front().epoch);
        const auto last = std::min(chief.states.back().epoch, chaser.states.back().epoch);
        if (!(last < first)) {
            out.coverage_start_ = first;
            out.coverage_end_ = last;
        }
    }
    return out;
}

std::optional<elements::CartesianState> PropagatedTrajectory::get_relative_state(
    std::uint64_t, const time::ModifiedJulianDate& epoch) const {
    // An absent coverage_start_ makes every query absent; the segment index plays no part.
    if (!coverage_start_ || epoch < *coverage_start_ || coverage_end_ < epoch) return std::nullopt;
    auto chief = chief_->get_state_at_epoch(epoch);
    if (!chief) return std::nullopt;
    auto chaser = chaser_->get_state_at_epoch(epoch);
    if (!chaser) return std::nullopt;
    auto relative = chaser->relative_to(*chief, frames::RelativeFrame::Rotating);
    if (!relative) return std::nullopt;
    return *std::move(relative);
}

}  // namespace tarvelo::propagation
