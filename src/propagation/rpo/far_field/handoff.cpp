/*
 * Builds the handoff record from two inertial states and compares handoffs field by field.
 */
#include "propagation/rpo/far_field/handoff.hpp"

#include <cmath>

namespace tarvelo::propagation {

TargetingResult<Handoff> Handoff::create(const elements::CartesianState& target, const elements::CartesianState& chaser) {
    // A failed conversion into the rotating frame is reported against the chaser's frame tag.
    auto relative = chaser.relative_to(target, frames::RelativeFrame::Rotating);
    if (!relative) return std::unexpected(TargetingError::not_tagged_ric(chaser.reference_frame));
    const double r2 = target.position.dot(target.position);
    // A zero or NaN target radius would make the ratio meaningless, so it is refused before
    // dividing.
    if (!(r2 > 0.0)) return std::unexpected(TargetingError::of(TargetingErrorKind::MissingVelocity));
    // Example: a separation of 7 km at r = 7000 km gives 0.001, exactly the default bound.
    const double ratio = relative->position.magnitude() / std::sqrt(r2);
    return Handoff{*std::move(relative), target.epoch, ratio};
}

bool operator==(const Handoff& a, const Handoff& b) {
    const auto& x = a.relative_state;
    const auto& y = b.relative_state;
    // IEEE comparison means a handoff with a NaN ratio or NaN component never equals itself.
    return x.epoch == y.epoch && x.position == y.position && x.velocity == y.velocity &&
           x.acceleration == y.acceleration && x.reference_frame == y.reference_frame && a.epoch == b.epoch &&
           a.separation_ratio == b.separation_ratio;
}

}  // namespace tarvelo::propagation
