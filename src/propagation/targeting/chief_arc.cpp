/*
 * Builds the chief's arc and reads it back. build sorts and deduplicates the requested epochs,
 * propagates one clone of the chief forward through them in TEME, and stores each state with the
 * RIC-to-TEME rotation taken from it. find and to_inertial then answer only for epochs the arc
 * holds exactly, by binary search over the sorted epochs that build leaves behind.
 */
#include "propagation/targeting/chief_arc.hpp"

#include <algorithm>

#include "frames/ric.hpp"

namespace tarvelo::propagation {

TargetingResult<ChiefArc> ChiefArc::build(const bodies::Satellite& chief, std::vector<time::ModifiedJulianDate> epochs) {
    // std::unique only drops adjacent repeats, so the sort must come first; erase then trims the
    // tail that unique leaves unspecified.
    std::stable_sort(epochs.begin(), epochs.end());
    epochs.erase(std::unique(epochs.begin(), epochs.end()), epochs.end());
    ChiefArc arc;
    // No epochs gives an empty arc with propagation_count 0, and the chief is never cloned.
    if (epochs.empty()) return arc;
    // One clone serves every epoch in ascending order, so each propagation starts where the
    // previous one stopped.
    bodies::Satellite scratch = chief.clone();
    for (const auto& epoch : epochs) {
        auto state = scratch.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        // The first failed epoch aborts the whole build, so no partial arc is returned.
        if (!state)
            return std::unexpected(
                TargetingError::with_text(TargetingErrorKind::ChiefPropagationFailed, state.error().message()));
        if (!state->velocity) return std::unexpected(TargetingError::of(TargetingErrorKind::MissingVelocity));
        const auto rotation = frames::ric_rotation(state->position.to_eigen(), state->velocity->to_eigen());
        // A frame that cannot be built from this position and velocity is reported under the same
        // kind as an absent velocity.
        if (!rotation) return std::unexpected(TargetingError::of(TargetingErrorKind::MissingVelocity));
        // The transpose is stored so that to_inertial multiplies a RIC vector directly, giving the
        // columns-are-R-I-C layout.
        arc.rotations.push_back(rotation->transpose());
        arc.states.push_back(std::move(*state));
    }
    arc.propagation_count = epochs.size();
    // The epochs are moved only after the loop, which iterates over them.
    arc.epochs = std::move(epochs);
    return arc;
}

std::optional<std::size_t> ChiefArc::find(const time::ModifiedJulianDate& epoch) const {
    // lower_bound relies on the ascending order that build establishes; the equality test rejects
    // the neighbour it returns for an epoch the arc does not hold.
    const auto it = std::lower_bound(epochs.begin(), epochs.end(), epoch);
    if (it == epochs.end() || *it != epoch) return std::nullopt;
    return static_cast<std::size_t>(it - epochs.begin());
}

std::optional<elements::CartesianVector> ChiefArc::to_inertial(const time::ModifiedJulianDate& epoch,
                                                               const elements::CartesianVector& ric) const {
    const auto index = find(epoch);
    if (!index) return std::nullopt;
    return elements::CartesianVector::from_eigen(rotations[*index] * ric.to_eigen());
}

}  // namespace tarvelo::propagation
