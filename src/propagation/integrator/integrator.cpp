/*
 * Runs one single-satellite numerical propagation. The initial state is taken into TEME with its
 * epoch read in TAI, integrated with Gauss-Jackson 8 or a fixed-step walk, and turned back into
 * the initial state's frame at the target epoch. The run context lives in the integrator between
 * calls: run_context hands it out reset, the integration fills it, and it is stored back only
 * after a successful run. A finite burn splits the span into coast and powered segments, each
 * integrated from the end state of the one before. A non-finite final state becomes an error
 * before any frame conversion.
 */
#include "propagation/integrator/integrator.hpp"

#include <cmath>

#include <fmt/format.h>

#include "propagation/integrator/gauss_jackson8.hpp"
#include "propagation/integrator/runge_kutta.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {

namespace {

// Spans at or below one nanosecond, the resolution of the epochs, count as no time at all.
constexpr double STEP_SAME_INSTANT = 1e-9;  // s

// The TEME position and velocity of a state, or why there are none.
std::expected<IntegrationState, PropagationError> teme_start(const elements::CartesianState& state,
                                                             PerformancePriority priority) {
    const auto teme = in_held_frame(state, frames::ReferenceFrame::TEME, priority);
    if (!teme) return std::unexpected(teme.error());
    // Integration needs a velocity, so a state that gives only a position stops here.
    if (!teme->velocity) return std::unexpected(PropagationError::plain(PropagationErrorKind::VelocityRequired));
    // The epoch is moved to TAI, so the integrator's steps are elapsed seconds.
    return IntegrationState{teme->position.to_eigen(), teme->velocity->to_eigen(), integration_epoch(teme->epoch)};
}

std::expected<elements::CartesianState, PropagationError> in_frame(const IntegrationState& state,
                                                                   const time::ModifiedJulianDate& epoch,
                                                                   frames::ReferenceFrame frame,
                                                                   PerformancePriority priority) {
    // The TEME state is labelled with the epoch the caller passes, not the integration epoch, so
    // the result returns in the caller's time system; acceleration is left empty.
    const elements::CartesianState teme{epoch, elements::CartesianVector::from_eigen(state.position),
                                        elements::CartesianVector::from_eigen(state.velocity), std::nullopt,
                                        frames::ReferenceFrame::TEME};
    return in_held_frame(teme, frame, priority);
}

// Rejects zero, infinities and NaN; a negative step is allowed because callers use only its
// magnitude.
bool valid_step(double step) { return step != 0.0 && std::isfinite(step); }

}  // namespace

RunContext Integrator::run_context() {
    // With no stored context, a new one is built that shares the current force table.
    if (!run_context_) {
        RunContext fresh;
        fresh.force_table = force_table_;
        return fresh;
    }
    // Moving the context out means a failed run leaves none stored, so the next call starts with
    // empty caches instead of half-filled ones.
    RunContext context = std::move(*run_context_);
    run_context_.reset();
    context.reset(force_table_);
    return context;
}

void Integrator::set_force_table(std::shared_ptr<const ForceTable> table) {
    force_table_ = std::move(table);
    // Dropping the context keeps the next run from reusing caches that were filled under the old
    // table.
    run_context_.reset();
}

std::expected<elements::CartesianState, PropagationError> Integrator::get_state_at_epoch(
    const time::ModifiedJulianDate& target_epoch, const elements::CartesianState& initial_state,
    const SatelliteProperties& properties) {
    const PerformancePriority priority = settings_.force_model.frame_transform_priority;
    const auto start = teme_start(initial_state, priority);
    if (!start) return std::unexpected(start.error());
    // dt is the target minus the start in seconds; a negative value means backward propagation.
    const auto dt = eop::elapsed_seconds(target_epoch, start->epoch);
    if (!dt) return std::unexpected(epoch_difference_error(dt.error()));
    // At the start instant the initial state comes back at its own epoch and frame, after only the
    // frame round trip through TEME.
    if (std::abs(*dt) <= STEP_SAME_INSTANT)
        return in_frame(*start, initial_state.epoch, initial_state.reference_frame, priority);
    // The step is checked after the same-instant case, so a zero step still serves a zero-length
    // request.
    if (!valid_step(settings_.step_size)) return std::unexpected(PropagationError::invalid_step_size(settings_.step_size));

    RunContext context = run_context();
    const auto end = settings_.integrator_type == IntegratorType::GaussJackson8
                         ? gauss_jackson8_propagate(*this, *start, properties, context, nullptr, *dt)
                         : walk_fixed_step(*this, *start, properties, context, nullptr, *dt,
                                           std::abs(settings_.step_size));
    if (!end) return std::unexpected(end.error());
    // The context is kept only after success, so its caches can serve the next call.
    run_context_ = std::move(context);

    // The final state is labelled with the target epoch so that the error message names the
    // requested time.
    if (auto escaped = non_finite_state_error({end->position, end->velocity, target_epoch}))
        return std::unexpected(std::move(*escaped));
    return in_frame(*end, target_epoch, initial_state.reference_frame, priority);
}

std::expected<elements::CartesianState, PropagationError> Integrator::propagate_with_finite_burn(
    const time::ModifiedJulianDate& target_epoch, const elements::CartesianState& initial_state,
    const SatelliteProperties& properties, const FiniteBurn& burn) {
    const PerformancePriority priority = settings_.force_model.frame_transform_priority;
    const auto start = teme_start(initial_state, priority);
    if (!start) return std::unexpected(start.error());
    // Written as a negated comparison so that a NaN duration also fails.
    if (!(burn.duration >= 0.0) || !std::isfinite(burn.duration))
        return std::unexpected(PropagationError::with_text(
            PropagationErrorKind::InvalidManeuver,
            fmt::format("burn duration {} s is not a finite non-negative number", burn.duration)));
    // The burn end is the burn start read in TAI plus the duration, so its distance from the start
    // is measured in elapsed seconds.
    const time::ModifiedJulianDate burn_end = advance_epoch(integration_epoch(burn.start_epoch), burn.duration);
    const auto offset = eop::elapsed_seconds(target_epoch, start->epoch);
    if (!offset) return std::unexpected(epoch_difference_error(offset.error()));
    const double o = *offset;
    // Also rejects an offset of zero or NaN: only spans that run forward go on.
    if (!(o > 0.0))
        return std::unexpected(PropagationError::with_text(PropagationErrorKind::InvalidManeuver,
                                                           "backward propagation through a finite burn is not supported"));
    const auto ignition = eop::elapsed_seconds(burn.start_epoch, start->epoch);
    if (!ignition) return std::unexpected(epoch_difference_error(ignition.error()));
    const auto cutoff = eop::elapsed_seconds(burn_end, start->epoch);
    if (!cutoff) return std::unexpected(epoch_difference_error(cutoff.error()));
    // p and b are ignition and cutoff in seconds from the start. Example: start at 0, a burn from
    // 100 s lasting 50 s and a target at 400 s give p 100, b 150 and o 400.
    const double p = *ignition, b = *cutoff;

    struct Segment {
        time::ModifiedJulianDate end;
        bool powered;
    };
    std::vector<Segment> segments;
    // A coast to ignition is added when the burn starts after the start; it ends at the target
    // instead if the target comes first. In the example it coasts to the burn start.
    if (p > STEP_SAME_INSTANT) segments.push_back({p <= o ? burn.start_epoch : target_epoch, false});
    // The powered piece runs from ignition, or from the start if the burn is already under way, to
    // cutoff or the target, whichever comes first. In the example it runs from 100 to 150 s and
    // ends at burn_end.
    if (o > std::max(p, 0.0) && p < o) {
        const double from = std::max(p, 0.0);
        const double to = b > o ? o : b;
        if (to - from > STEP_SAME_INSTANT) segments.push_back({b > o ? target_epoch : burn_end, true});
    }
    // A coast after cutoff is added when the target lies beyond it; in the example it runs from
    // 150 to 400 s.
    if (o > b) segments.push_back({target_epoch, false});
    // Reached only when the powered span left is a nanosecond or less and the target is not past
    // cutoff; the initial state is then returned as given.
    if (o <= b && segments.empty()) return initial_state;

    if (!valid_step(settings_.step_size)) return std::unexpected(PropagationError::invalid_step_size(settings_.step_size));

    IntegrationState state = *start;
    for (const Segment& segment : segments) {
        // Each segment is measured from the current state's epoch, so rounding in earlier segments
        // does not pile up.
        const auto span = eop::elapsed_seconds(segment.end, state.epoch);
        if (!span) return std::unexpected(epoch_difference_error(span.error()));
        // A segment whose end the state already reaches is skipped.
        if (std::abs(*span) <= STEP_SAME_INSTANT) continue;
        // The node history is cleared at each segment boundary, where the forces change, so each
        // piece starts its own history.
        if (settings_.integrator_type == IntegratorType::GaussJackson8) invalidate_gj8_cache();
        RunContext context = run_context();
        // Only a powered segment passes the burn to the force evaluation.
        const FiniteBurn* powered = segment.powered ? &burn : nullptr;
        const auto end = settings_.integrator_type == IntegratorType::GaussJackson8
                             ? gauss_jackson8_propagate(*this, state, properties, context, powered, *span)
                             : walk_fixed_step(*this, state, properties, context, powered, *span,
                                               std::abs(settings_.step_size));
        if (!end) return std::unexpected(end.error());
        // The context is kept after each segment; the next segment's run_context call resets it
        // before use.
        run_context_ = std::move(context);
        state = *end;
    }
    if (auto escaped = non_finite_state_error({state.position, state.velocity, target_epoch}))
        return std::unexpected(std::move(*escaped));
    return in_frame(state, target_epoch, initial_state.reference_frame, priority);
}

}  // namespace tarvelo::propagation
