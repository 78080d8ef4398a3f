/*
 * Builds and renders the targeting errors and supplies the time and relative-state helpers that
 * the targeting code shares. Each factory sets a kind plus whichever generic fields that kind uses
 * (value, other, index, count, limit, text, event, directions). message reads those fields back in
 * the same roles when it composes text. span_seconds, add_seconds and add_elapsed convert between
 * epochs and seconds through the EOP conversions. hill_state_from_ric turns a RIC state into the
 * rotating-convention state used by the Clohessy-Wiltshire code, and the next-event functions use
 * it to find the next relative node or tangent.
 */
#include "propagation/targeting/targeting_error.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "eop/time_conversion.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {
namespace {

using EK = TargetingErrorKind;

// "{:.6}"-style fixed decimals with NaN and the infinities spelt as the rest of the system does.
std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Example: fixed(1.5, 3) gives "1.500".
    return fmt::format("{:.{}f}", value, decimals);
}

std::string direction_names(const std::vector<TargetDirection>& directions) {
    std::string out;
    for (std::size_t i = 0; i < directions.size(); ++i) {
        // Two names give "A and B", and three give "A, B and C".
        if (i > 0) out += i + 1 == directions.size() ? " and " : ", ";
        out += to_string(directions[i]);
    }
    return out;
}

std::string uncontrollable_text(const std::vector<TargetDirection>& directions) {
    // An empty list means unreachable_directions found no row far smaller than the largest. The
    // text then blames the burn placement in general instead of naming directions.
    if (directions.empty())
        return "no burn at these epochs can reach this target: the schedule does not give independent control over "
               "every direction the target constrains, because its burns are placed too close together in the "
               "relative motion to act independently; spread the burns out, or move the arrival epoch";
    // The pronoun follows the count, so one direction reads "it" and several read "them".
    return fmt::format(
        "no burn at these epochs can reach this target's {}: a Δv applied at any epoch in this schedule produces no "
        "change in {} by arrival, so adding more burns at the same epochs will not help. The usual cause is a "
        "schedule spaced by whole half relative periods, where relative nodes recur — move a burn off the node, or "
        "shift the arrival epoch",
        direction_names(directions), directions.size() == 1 ? "it" : "them");
}

std::string trend(double ratio, double previous) {
    // Any NaN makes the comparison meaningless, so a neutral word is used. Otherwise the word
    // follows the change, e.g. 4.6 after 5.0 reads "down from".
    if (std::isnan(ratio) || std::isnan(previous)) return "versus";
    if (ratio > previous) return "up from";
    if (ratio < previous) return "down from";
    return "unchanged from";
}

}  // namespace

// The generic fields mean different things for each kind, and message must read each one in the
// role its factory gave it.
TargetingError TargetingError::invalid_mean_motion(double n) {
    TargetingError e = TargetingError::of(EK::InvalidMeanMotion);
    e.value = n;
    return e;
}
TargetingError TargetingError::not_tagged_ric(frames::ReferenceFrame frame) {
    return with_text(EK::NotTaggedRic, std::string(frames::to_string(frame)));
}
TargetingError TargetingError::with_text(TargetingErrorKind kind, std::string text) {
    TargetingError e = TargetingError::of(kind);
    e.text = std::move(text);
    return e;
}
TargetingError TargetingError::span(double seconds) {
    TargetingError e = TargetingError::of(EK::ArrivalNotAfterInitial);
    e.value = seconds;
    return e;
}
TargetingError TargetingError::burn_outside_span(std::uint64_t index, double excess) {
    TargetingError e = TargetingError::of(EK::BurnOutsideSpan);
    e.value = excess;
    e.index = index;
    return e;
}
TargetingError TargetingError::burns_out_of_order(std::uint64_t index, double shortfall) {
    TargetingError e = TargetingError::of(EK::BurnsOutOfOrder);
    e.value = shortfall;
    e.index = index;
    return e;
}
// Constraints go into index and unknowns into count, the order in which the Overdetermined message
// prints them.
TargetingError TargetingError::overdetermined(std::uint64_t constraints, std::uint64_t unknowns) {
    TargetingError e = TargetingError::of(EK::Overdetermined);
    e.index = constraints;
    e.count = unknowns;
    return e;
}
TargetingError TargetingError::no_next_event(RelativeEvent event) {
    TargetingError e = TargetingError::of(EK::NoNextRelativeEvent);
    e.event = event;
    return e;
}
TargetingError TargetingError::uncontrollable(std::vector<TargetDirection> directions) {
    TargetingError e = TargetingError::of(EK::Uncontrollable);
    e.directions = std::move(directions);
    return e;
}
// value holds the latest ratio, other the previous one, and index the flight at which the stall
// was found.
TargetingError TargetingError::stalled(std::uint64_t iterations, double ratio, double previous) {
    TargetingError e = TargetingError::of(EK::CorrectorStalled);
    e.value = ratio;
    e.other = previous;
    e.index = iterations;
    return e;
}
// value is the last measured ratio and index the flight budget.
TargetingError TargetingError::iteration_limit(std::uint64_t budget, double ratio) {
    TargetingError e = TargetingError::of(EK::IterationLimitReached);
    e.value = ratio;
    e.index = budget;
    return e;
}
TargetingError TargetingError::schedule_too_large(std::string argument, std::uint64_t requested) {
    TargetingError e = TargetingError::of(EK::ScheduleTooLarge);
    e.index = requested;
    e.text = std::move(argument);
    return e;
}

TargetingError TargetingError::non_positive_arrival_radius(double radius) {
    TargetingError e = TargetingError::of(EK::NonPositiveArrivalRadius);
    e.value = radius;
    return e;
}
TargetingError TargetingError::no_feasible_candidate(double solved_fraction) {
    TargetingError e = TargetingError::of(EK::NoFeasibleCandidate);
    e.value = solved_fraction;
    return e;
}
TargetingError TargetingError::sweep_too_large(std::string step) {
    TargetingError e = TargetingError::of(EK::SweepTooLarge);
    e.text = std::move(step);
    return e;
}

// limit holds the visit order's length and count holds the number of waypoints.
TargetingError TargetingError::order_index_out_of_range(std::uint64_t index, std::uint64_t order_length,
                                                        std::uint64_t waypoints) {
    TargetingError e = TargetingError::of(EK::OrderIndexOutOfRange);
    e.index = index;
    e.limit = order_length;
    e.count = waypoints;
    return e;
}
TargetingError TargetingError::too_many_waypoints(std::uint64_t waypoints, std::uint64_t limit) {
    TargetingError e = TargetingError::of(EK::TooManyWaypoints);
    e.count = waypoints;
    e.limit = limit;
    return e;
}

// Every kind has its own case; the text after the switch is reached only for a value outside the
// enumerators.
std::string TargetingError::message() const {
    switch (kind) {
        case EK::InvalidMeanMotion:
            return fmt::format("mean motion {} rad/s must be finite and strictly positive", fixed(value, 6));
        case EK::MissingVelocity: return "the relative-dynamics layer requires a state carrying a velocity";
        case EK::NotTaggedRic: return fmt::format("targeting requires a chief-relative state tagged RIC, got {}", text);
        case EK::UnknownThruster:
            return fmt::format("the satellite carries no thruster named {}; name one it carries", text);
        case EK::EmptySchedule: return "the burn schedule is empty; at least one burn epoch is required";
        case EK::ArrivalNotAfterInitial:
            return fmt::format("the arrival epoch must be strictly after the initial epoch; span is {} s",
                               fixed(value, 6));
        case EK::BurnOutsideSpan:
            return fmt::format("burn {} falls {} s outside the transfer span [initial, arrival]", index,
                               fixed(value, 6));
        case EK::BurnsOutOfOrder:
            // The shortfall is printed twice: once as how early the burn falls, and once as how
            // much later the arrival should move.
            return fmt::format(
                "burn {} would fall {} s before the burn it follows, so this arrival is too soon for the shape's "
                "burns to happen in the order that defines it; move the arrival {} s later, or ask for a shape with "
                "fewer burns",
                index, fixed(value, 6), fixed(value, 6));
        case EK::Overdetermined:
            return fmt::format(
                "{} constraints against {} unknowns is overdetermined; add a burn or drop the velocity constraint",
                index, count);
        case EK::NoNextRelativeEvent:
            return fmt::format(
                "this relative motion has no next {}: the condition holds at every epoch, so there is nothing for a "
                "schedule to anchor to. Anchor the schedule on the other relative event, or on an epoch of the "
                "caller's choosing",
                to_string(event));
        case EK::Uncontrollable: return uncontrollable_text(directions);
        case EK::ChiefPropagationFailed:
            return fmt::format("the chief could not be propagated across the targeting session: {}", text);
        case EK::TrialPropagationFailed:
            return fmt::format("a trial propagation of the candidate plan failed: {}", text);
        case EK::CorrectorStalled:
            return fmt::format(
                "the corrector stalled after {} iterations at {}× the target's tolerance, {} {}×: this plan is "
                "outside the relative model's validity envelope, so the truth trajectory no longer agrees with it to "
                "first order. Check chief eccentricity, the number of revolutions J2 has to act over, and the "
                "separation relative to the chief's orbit radius",
                index, fixed(value, 3), trend(value, other), fixed(other, 3));
        case EK::IterationLimitReached:
            return fmt::format(
                "the corrector was still converging at {}× the target's tolerance when it reached its {}-iteration "
                "limit; raise the limit",
                fixed(value, 3), index);
        case EK::EpochConversionFailed: return text;
        case EK::ScheduleTooLarge:
            return fmt::format("{} {} exceeds the largest schedule of {} burns", text, index, MAXIMUM_SCHEDULE_BURNS);
        case EK::NonPositiveArrivalRadius:
            return fmt::format(
                "the semi-major-axis offset drives the drift orbit's arrival radius to {} km, which is not positive",
                text::plain(value));
        case EK::NoFeasibleCandidate:
            return fmt::format(
                "the sweep's grid held no feasible candidate: every pair overran the deadline once the coast was "
                "reserved, fell outside an arc's coverage or failed its solve ({} of the examined pairs reached the "
                "Lambert solve)",
                text::plain(value));
        case EK::SweepTooLarge:
            return fmt::format(
                "{} is too fine: the sweep's grid would hold more than {} departure and time-of-flight pairs; widen "
                "the step or shorten the span",
                text, MAXIMUM_SWEEP_CANDIDATES);
        case EK::OrderIndexOutOfRange:
            return fmt::format(
                "the visit order of {} entries holds index {}, which is not below the number of waypoints, {}; every "
                "entry must index the waypoint list",
                limit, index, count);
        case EK::TooManyWaypoints:
            return fmt::format(
                "{} waypoints exceed the limit of {} whose every visiting order can be searched; split the set, or "
                "price a chosen order",
                count, limit);
    }
    return "unknown targeting error";
}

// True for exactly five kinds: chief or trial propagation failure, a stalled corrector, an
// exhausted iteration budget, and a sweep with no feasible candidate.
bool TargetingError::is_runtime_failure() const {
    return kind == EK::ChiefPropagationFailed || kind == EK::TrialPropagationFailed || kind == EK::CorrectorStalled ||
           kind == EK::IterationLimitReached || kind == EK::NoFeasibleCandidate;
}

// Returns later minus earlier in seconds, and the result is signed: solve_with_residual tests it
// for negative offsets. A failed conversion becomes EpochConversionFailed carrying the
// conversion's message.
TargetingResult<double> span_seconds(const time::ModifiedJulianDate& later, const time::ModifiedJulianDate& earlier) {
    auto span = eop::elapsed(later, earlier);  // leap seconds counted
    if (!span) return std::unexpected(TargetingError::with_text(EK::EpochConversionFailed, span.error().message()));
    return span->in_seconds();
}

time::ModifiedJulianDate add_seconds(const time::ModifiedJulianDate& epoch, double seconds) {
    return add_elapsed(epoch, time::TimeSpan::from_seconds(seconds));
}

time::ModifiedJulianDate add_elapsed(const time::ModifiedJulianDate& epoch, const time::TimeSpan& span) {
    const auto moved = eop::advanced(epoch, span);
    // When the EOP-based advance fails, this falls back to the epoch's own span arithmetic, so it
    // always yields an epoch.
    return moved ? *moved : epoch.add_span(span);
}

TargetingResult<HillState> hill_state_from_ric(const elements::CartesianState& state, double n) {
    // Both checks run before any arithmetic, so a wrong frame tag or a missing velocity is an
    // error rather than a converted state.
    if (state.reference_frame != frames::ReferenceFrame::RIC)
        return std::unexpected(TargetingError::not_tagged_ric(state.reference_frame));
    if (!state.velocity) return std::unexpected(TargetingError::of(EK::MissingVelocity));
    const auto& p = state.position;
    const auto& v = *state.velocity;
    // With ω = n along the cross-track axis, ω × ρ = (−n y, n x, 0). Subtracting it gives the
    // rotating-convention velocity (vx + n y, vy − n x, vz).
    return HillState{p.x, p.y, p.z, v.x + n * p.y, v.y - n * p.x, v.z};
}

TargetingResult<time::ModifiedJulianDate> next_relative_event_epoch(const time::ModifiedJulianDate& epoch,
                                                                    RelativeEvent event, double n, double numerator,
                                                                    double denominator) {
    // The event condition reduces to tan(n t) = numerator / denominator. A NaN ratio, as from 0/0,
    // leaves no root to pick.
    const double ratio = numerator / denominator;
    if (std::isnan(ratio)) return std::unexpected(TargetingError::no_next_event(event));
    const double half_period = (constants::TWO_PI / n) * 0.5;
    // This is the root in (−π/2n, π/2n); further roots recur every half period π/n.
    double t = std::atan(ratio) / n;  // atan(+-inf) = +-pi/2
    // One step suffices for a finite n; the bound guards a half period that rounds to nothing.
    for (int step = 0; t <= 0.0 && step < 4; ++step) t += half_period;
    return add_seconds(epoch, t);
}

TargetingResult<time::ModifiedJulianDate> next_relative_node_epoch(double n, const elements::CartesianState& state) {
    auto h = hill_state_from_ric(state, n);
    if (!h) return std::unexpected(h.error());
    // Cross-track motion z(t) = z0 cos nt + (ż0/n) sin nt vanishes where tan nt = −n z0 / ż0.
    return next_relative_event_epoch(state.epoch, RelativeEvent::NODE, n, -n * (*h)[2], (*h)[5]);
}

TargetingResult<time::ModifiedJulianDate> next_relative_tangent_epoch(double n,
                                                                      const elements::CartesianState& state) {
    auto h = hill_state_from_ric(state, n);
    if (!h) return std::unexpected(h.error());
    // The radial rate ẋ(t) = ẋ0 cos nt + (3n x0 + 2ẏ0) sin nt vanishes where tan nt = −ẋ0 / (3n x0
    // + 2ẏ0), which is the relative tangent.
    return next_relative_event_epoch(state.epoch, RelativeEvent::TANGENT, n, -(*h)[3], 3.0 * n * (*h)[0] + 2.0 * (*h)[4]);
}

}  // namespace tarvelo::propagation
