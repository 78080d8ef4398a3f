/*
 * Builds burn schedules for a transfer: either evenly spaced burns from the initial epoch, or a
 * template shape anchored on the chaser's next relative tangent or node. Both paths check the time
 * span first. build then converts the initial state to Hill coordinates, places the burns, and
 * validates the result three times: each burn must lie inside [initial, arrival], the burns must
 * be in time order, and the cross-track authority must be non-zero. Every failure is returned as a
 * TargetingError rather than thrown.
 */
#include "propagation/targeting/burn_schedule.hpp"

#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::propagation {

TargetingResult<BurnSchedule> BurnSchedule::evenly_spaced(const time::ModifiedJulianDate& initial,
                                                          const time::ModifiedJulianDate& arrival, std::uint64_t count) {
    const auto span = span_seconds(arrival, initial);
    if (!span) return std::unexpected(span.error());
    // The negated comparison refuses a NaN span as well as zero and negative ones.
    if (!(*span > 0.0)) return std::unexpected(TargetingError::span(*span));
    if (count == 0) return std::unexpected(TargetingError::of(TargetingErrorKind::EmptySchedule));
    if (count > MAXIMUM_SCHEDULE_BURNS) return std::unexpected(TargetingError::schedule_too_large("burn_count", count));
    // With a 3600 s span and 4 burns the step is 900 s, so burns sit at 0, 900, 1800 and 2700 s,
    // the last one step before arrival.
    const double step = *span / static_cast<double>(count);
    BurnSchedule schedule{{}, arrival};
    schedule.burn_epochs.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) schedule.burn_epochs.push_back(add_seconds(initial, static_cast<double>(i) * step));
    return schedule;
}

std::string_view BurnScheduleTemplate::kind() const {
    switch (shape) {
        case BurnScheduleShape::PhaseRecircularizeMatch: return "PhaseRecircularizeMatch";
        case BurnScheduleShape::PhaseRecircularizeIngressMatch: return "PhaseRecircularizeIngressMatch";
        case BurnScheduleShape::NodeToNode: return "NodeToNode";
    }
    // Reached only for a shape value outside the enum; the same holds for the 0 returned by
    // burn_count.
    return "";
}

std::uint64_t BurnScheduleTemplate::burn_count() const {
    switch (shape) {
        case BurnScheduleShape::PhaseRecircularizeMatch: return 3;
        case BurnScheduleShape::PhaseRecircularizeIngressMatch: return 4;
        case BurnScheduleShape::NodeToNode: return 1;
    }
    return 0;
}

TargetingResult<BurnSchedule> BurnScheduleTemplate::build(const elements::CartesianState& initial_state,
                                                          const time::ModifiedJulianDate& requested_arrival,
                                                          double n) const {
    const time::ModifiedJulianDate& t0 = initial_state.epoch;
    const auto span = span_seconds(requested_arrival, t0);
    if (!span) return std::unexpected(span.error());
    if (!(*span > 0.0)) return std::unexpected(TargetingError::span(*span));
    const auto h = hill_state_from_ric(initial_state, n);
    if (!h) return std::unexpected(h.error());
    // half is pi / n seconds, half a relative period; with n = 0.001 rad/s it is about 3141.6 s.
    const double half = constants::TWO_PI / n * 0.5;
    const auto [x, y, z, vx, vy, vz] = *h;

    BurnSchedule schedule{{}, requested_arrival};
    if (shape == BurnScheduleShape::NodeToNode) {
        // The node is found from the z terms of the Hill state (-n z, vz), and the tangent below
        // from (-vx, 3 n x + 2 vy).
        const auto node = next_relative_event_epoch(t0, RelativeEvent::NODE, n, -n * z, vz);
        if (!node) return std::unexpected(node.error());
        const auto after = span_seconds(requested_arrival, *node);
        if (!after) return std::unexpected(after.error());
        // Arrival moves to a whole number of half periods after the node, at least one. A
        // requested arrival 2500 s after the node with half = 3141.6 s gives k = 1, and a
        // requested arrival before the node also gives k = 1.
        const double k = std::max(1.0, std::ceil(*after / half));
        schedule.arrival_epoch = add_seconds(*node, k * half);
        // The burn sits offset after the node, which can put it past the snapped arrival; the span
        // check below refuses that case.
        schedule.burn_epochs.push_back(add_elapsed(*node, offset));
    } else {
        const auto tangent = next_relative_event_epoch(t0, RelativeEvent::TANGENT, n, -vx, 3.0 * n * x + 2.0 * vy);
        if (!tangent) return std::unexpected(tangent.error());
        const time::TimeSpan half_span = time::TimeSpan::from_seconds(half);
        // The phasing shapes keep the requested arrival exactly, and the ingress shape adds a
        // fourth epoch half a period before it.
        schedule.burn_epochs.push_back(*tangent);
        schedule.burn_epochs.push_back(add_elapsed(*tangent, half_span));
        if (shape == BurnScheduleShape::PhaseRecircularizeIngressMatch)
            schedule.burn_epochs.push_back(add_seconds(requested_arrival, -half));
        schedule.burn_epochs.push_back(requested_arrival);
    }

    const auto& burns = schedule.burn_epochs;
    const auto& arrival = schedule.arrival_epoch;
    for (std::size_t i = 0; i < burns.size(); ++i) {
        // lead is the burn's time after t0 and lag is the arrival's time after the burn. When
        // either is negative, its magnitude is reported as the overshoot.
        const auto lead = span_seconds(burns[i], t0);
        if (!lead) return std::unexpected(lead.error());
        if (*lead < 0.0) return std::unexpected(TargetingError::burn_outside_span(i, -*lead));
        const auto lag = span_seconds(arrival, burns[i]);
        if (!lag) return std::unexpected(lag.error());
        if (*lag < 0.0) return std::unexpected(TargetingError::burn_outside_span(i, -*lag));
    }
    for (std::size_t i = 1; i < burns.size(); ++i) {
        // Equal epochs count as ordered. Only a strictly earlier burn fails, reported with the
        // time by which it falls behind its predecessor.
        if (!(burns[i] < burns[i - 1])) continue;
        const auto shortfall = span_seconds(burns[i - 1], burns[i]);
        if (!shortfall) return std::unexpected(shortfall.error());
        return std::unexpected(TargetingError::burns_out_of_order(i, *shortfall));
    }
    double authority = 0.0;
    for (const auto& burn : burns) {
        const auto lag = span_seconds(arrival, burn);
        if (!lag) return std::unexpected(lag.error());
        // Each burn adds sin²(n × lag), so a burn an exact multiple of pi / n before arrival adds
        // nothing. The schedule is refused when the root of the sum is below 1e-8 or is NaN.
        const double term = n * (std::sin(n * *lag) / n);
        authority += term * term;
    }
    if (burns.empty() || !(std::sqrt(authority) >= 1e-8))
        return std::unexpected(TargetingError::uncontrollable({TargetDirection::CROSS_TRACK}));
    return schedule;
}

}  // namespace tarvelo::propagation
