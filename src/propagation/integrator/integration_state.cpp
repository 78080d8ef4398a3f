/*
 * Epoch and frame helpers that the integrators share. advance_epoch moves an epoch by a span of
 * seconds. integration_epoch reads UTC, UT1 and TDB epochs in TAI before a run, and reported_epoch
 * turns TAI back into UTC text for messages. epoch_difference_error wraps a failed elapsed-time
 * lookup as a propagation error. in_held_frame takes a state into the integrators' frame, rotating
 * only between the inertial frames.
 */
#include "propagation/integrator/integration_state.hpp"

#include <fmt/format.h>

#include "eop/time_conversion.hpp"
#include "frames/state_transform.hpp"

namespace tarvelo::propagation {

time::ModifiedJulianDate advance_epoch(const time::ModifiedJulianDate& epoch, double seconds) {
    // A zero offset returns the epoch untouched, so no span arithmetic runs at all.
    if (seconds == 0.0) return epoch;
    return epoch.add_span(time::TimeSpan::from_seconds(seconds));
}

PropagationError epoch_difference_error(const eop::EopError& error) {
    return PropagationError::with_text(PropagationErrorKind::EOPUnavailable,
                                       fmt::format("epoch difference across time systems failed: {}", error.message()));
}

time::ModifiedJulianDate integration_epoch(const time::ModifiedJulianDate& epoch) {
    using enum time::TimeSystem;
    // TAI, TT, GPS and any other system pass through, so only these three are re-read in TAI.
    if (epoch.time_system != UTC && epoch.time_system != UT1 && epoch.time_system != TDB) return epoch;
    const auto tai = epoch.to_system(time::TimeSystem::TAI);
    // If the tables cannot place the epoch in TAI, the original is kept and the run goes on rather
    // than failing.
    return tai ? *tai : epoch;
}

std::string reported_epoch(const time::ModifiedJulianDate& epoch) {
    if (epoch.time_system != time::TimeSystem::TAI) return epoch.to_iso();
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    // Falls back to the TAI text when the UTC conversion fails, so a message always gets an epoch.
    return utc ? utc->to_iso() : epoch.to_iso();
}

std::expected<elements::CartesianState, PropagationError> in_held_frame(const elements::CartesianState& state,
                                                                        frames::ReferenceFrame target,
                                                                        PerformancePriority priority) {
    using frames::ReferenceFrame;
    const auto inertial = [](ReferenceFrame f) {
        return f == ReferenceFrame::TEME || f == ReferenceFrame::GCRS || f == ReferenceFrame::J2000;
    };
    // A non-inertial frame on either side takes the full conversion, frame rates included.
    if (!inertial(state.reference_frame) || !inertial(target)) {
        auto out = state.to_reference_frame(target, priority);
        if (!out) return std::unexpected(PropagationError::state_conversion(out.error().message()));
        return std::move(*out);
    }
    // Only the rotation matrix at the state's epoch is applied, with no rate terms, so velocity
    // and acceleration turn exactly as position does.
    const auto rotation = frames::state_rotation(state.epoch, state.reference_frame, target, priority);
    if (!rotation) return std::unexpected(PropagationError::state_conversion(rotation.error().message()));
    const auto turned = [&](const elements::CartesianVector& v) {
        return elements::CartesianVector::from_eigen(rotation->rotation * v.to_eigen());
    };
    // The copy keeps the epoch and every other field; a missing velocity or acceleration stays
    // missing.
    elements::CartesianState out = state;
    out.position = turned(state.position);
    if (state.velocity) out.velocity = turned(*state.velocity);
    if (state.acceleration) out.acceleration = turned(*state.acceleration);
    out.reference_frame = target;
    return out;
}

}  // namespace tarvelo::propagation
