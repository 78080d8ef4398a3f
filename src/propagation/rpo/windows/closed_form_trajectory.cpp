/*
 * Builds a piecewise Clohessy-Wiltshire relative trajectory from an RIC initial state and a set of
 * impulses, then samples it. polygonal checks the frame, velocity, span and burn epochs, merges
 * coincident burns, and propagates forward one segment at a time, kicking the velocity at each
 * interior burn. It fills three parallel lists: boundaries_ (one more entry than segments),
 * segment_states_ and hill_states_. get_relative_state reads only boundaries_ and hill_states_, so
 * each sample is a single propagation from its segment's start.
 */
#include "propagation/rpo/windows/closed_form_trajectory.hpp"

#include <algorithm>

#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {
namespace {

using K = TargetingErrorKind;

// Returns a kicked copy. The acceleration is dropped and the frame forced to RIC, so every stored
// state has the same shape whether or not a burn was applied. The velocity must be present;
// polygonal checks this before any call.
elements::CartesianState with_impulse(elements::CartesianState state, const elements::CartesianVector& dv) {
    state.velocity = *state.velocity + dv;
    state.acceleration.reset();
    state.reference_frame = frames::ReferenceFrame::RIC;
    return state;
}

}  // namespace

TargetingResult<ClosedFormTrajectory> ClosedFormTrajectory::polygonal(double n,
                                                                      const elements::CartesianState& initial_state,
                                                                      std::vector<RelativeBurn> burns,
                                                                      const time::ModifiedJulianDate& end_epoch) {
    if (initial_state.reference_frame != frames::ReferenceFrame::RIC)
        return std::unexpected(TargetingError::not_tagged_ric(initial_state.reference_frame));
    if (!initial_state.velocity) return std::unexpected(TargetingError::of(K::MissingVelocity));
    const time::ModifiedJulianDate& start = initial_state.epoch;
    // A zero, negative or NaN span is rejected, so a built trajectory always has at least one
    // segment of positive length.
    auto span = span_seconds(end_epoch, start);
    if (!span) return std::unexpected(span.error());
    if (!(*span > 0.0)) return std::unexpected(TargetingError::span(*span));

    // The stable sort keeps burns with equal epochs in caller order, so their merged sum is
    // deterministic. The index k reported below counts in this sorted order, not the caller's.
    std::ranges::stable_sort(burns, {}, &RelativeBurn::first);
    // before is start minus burn and after is burn minus end, so a positive value is how far the
    // burn lies outside. For example, with start 0 s, end 100 s and a burn at 120 s, before is
    // -120, after is 20 and the excess is 20.
    for (std::size_t k = 0; k < burns.size(); ++k) {
        auto before = span_seconds(start, burns[k].first);
        if (!before) return std::unexpected(before.error());
        auto after = span_seconds(burns[k].first, end_epoch);
        if (!after) return std::unexpected(after.error());
        const double excess = std::max(*before, *after);
        if (excess > 0.0) return std::unexpected(TargetingError::burn_outside_span(k, excess));
    }
    // After sorting, equal epochs are adjacent, so one pass sums them into a single impulse.
    std::vector<RelativeBurn> merged;
    for (const auto& burn : burns) {
        if (!merged.empty() && merged.back().first == burn.first)
            merged.back().second = merged.back().second + burn.second;
        else
            merged.push_back(burn);
    }

    ClosedFormTrajectory out;
    out.model_ = ClohessyWiltshireModel{n};
    // A zero kick only normalises the initial state: acceleration cleared, RIC tag set.
    elements::CartesianState state = with_impulse(initial_state, {});
    std::vector<RelativeBurn> interior;
    // A burn at start changes the first segment's state, a burn at end_epoch has no segment after
    // it and is discarded, and the rest become interior boundaries.
    for (const auto& [epoch, dv] : merged) {
        if (epoch == start)
            state = with_impulse(state, dv);
        else if (epoch < end_epoch)
            interior.emplace_back(epoch, dv);
    }
    out.boundaries_.push_back(start);
    out.segment_states_.push_back(state);
    // The current state is carried from the previous boundary to the burn epoch, then kicked; that
    // post-burn state starts the next segment.
    for (const auto& [epoch, dv] : interior) {
        auto elapsed = span_seconds(epoch, out.boundaries_.back());
        if (!elapsed) return std::unexpected(elapsed.error());
        const HillState hill = *hill_state_from_ric(state, n);
        state = with_impulse(out.model_.propagate(hill, *elapsed, epoch), dv);
        out.boundaries_.push_back(epoch);
        out.segment_states_.push_back(state);
    }
    // Closing with end_epoch leaves exactly one more boundary than segment states.
    out.boundaries_.push_back(end_epoch);
    // Hill states are converted once here, so sampling needs no conversion.
    for (const auto& s : out.segment_states_) out.hill_states_.push_back(*hill_state_from_ric(s, n));
    return out;
}

std::optional<elements::CartesianState> ClosedFormTrajectory::get_relative_state(
    std::uint64_t segment, const time::ModifiedJulianDate& epoch) const {
    // An out-of-range segment, or any segment of a default-constructed (empty) trajectory, yields
    // no state.
    if (segment >= segment_count() || segment >= hill_states_.size()) return std::nullopt;
    auto elapsed = eop::elapsed(epoch, boundaries_[segment]);  // leap seconds counted
    if (!elapsed) return std::nullopt;
    return model_.propagate(hill_states_[segment], elapsed->in_seconds(), epoch);
}

// Returns the stored Cartesian state, not the Hill form used for sampling.
std::optional<elements::CartesianState> ClosedFormTrajectory::get_segment_state(std::uint64_t segment) const {
    if (segment >= segment_count() || segment >= segment_states_.size()) return std::nullopt;
    return segment_states_[segment];
}

}  // namespace tarvelo::propagation
