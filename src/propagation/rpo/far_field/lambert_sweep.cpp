#include "propagation/rpo/far_field/lambert_sweep.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

#include "estimation/iod/lambert.hpp"

namespace tarvelo::propagation {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

// Epochs compared as stored (days, nanoseconds, time system): no conversion inside the sweep.
bool covers(const elements::Ephemeris& arc, const ModifiedJulianDate& epoch) {
    return !arc.states.empty() && arc.states.front().epoch <= epoch && epoch <= arc.states.back().epoch;
}

// Flights of departure i: floor((budget - i y) / z), none below one.
double flight_count(double budget, double i, double y, double z) {
    const double k = std::floor((budget - i * y) / z);
    return k >= 1.0 ? k : 0.0;
}

// The grid's pair count against the bound, before anything is solved: the departure count alone,
// then the flights summed departure by departure (stopping as soon as the bound is passed).
std::optional<TargetingError> refuse_oversized_grid(double budget, double y, double z) {
    const double bound = static_cast<double>(MAXIMUM_SWEEP_CANDIDATES);
    const double departures = std::floor(budget / y) + 1.0;
    if (!(departures <= bound)) return TargetingError::sweep_too_large("departure_step");
    double pairs = 0.0;
    for (double i = 0.0; i < departures; i += 1.0) {
        pairs += flight_count(budget, i, y, z);
        if (!(pairs <= bound)) return TargetingError::sweep_too_large("time_of_flight_step");
    }
    return std::nullopt;
}

struct Candidate {
    LambertLeg leg;
    double total = 0.0;
};

}  // namespace

TargetingResult<LambertLeg> sweep_lambert_legs(const elements::Ephemeris& chaser, const elements::Ephemeris& target,
                                               const DriftOrbit& drift, const ModifiedJulianDate& earliest_departure,
                                               const ModifiedJulianDate& deadline, const time::TimeSpan& departure_step,
                                               const time::TimeSpan& time_of_flight_step, double mean_motion,
                                               double mu) {
    const auto span = span_seconds(deadline, earliest_departure);
    if (!span) return std::unexpected(span.error());
    if (!(*span > 0.0)) return std::unexpected(TargetingError::span(*span));
    const double y = departure_step.in_seconds();
    const double z = time_of_flight_step.in_seconds();
    if (!(y > 0.0) || !(z > 0.0)) return std::unexpected(TargetingError::of(TargetingErrorKind::EmptySchedule));
    const auto coast = drift.get_gap_closure_duration(mean_motion);
    if (!coast) return std::unexpected(TargetingError::span(0.0));
    const double budget = *span - coast->in_seconds();
    if (!(budget > 0.0)) return std::unexpected(TargetingError::no_feasible_candidate(0.0));
    if (auto refused = refuse_oversized_grid(budget, y, z)) return std::unexpected(*std::move(refused));

    std::optional<Candidate> best;
    std::uint64_t examined = 0, solved = 0;
    const double departures = std::floor(budget / y) + 1.0;
    for (double i = 0.0; i < departures; i += 1.0) {
        const ModifiedJulianDate departure = add_seconds(earliest_departure, i * y);
        const double flights = flight_count(budget, i, y, z);
        for (double k = 1.0; k <= flights; k += 1.0) {
            ++examined;
            const ModifiedJulianDate arrival = add_seconds(departure, k * z);
            if (!covers(chaser, departure) || !covers(target, arrival)) continue;
            const auto from = chaser.get_state_at_epoch(departure);
            const auto to = target.get_state_at_epoch(arrival);
            if (!from || !to) continue;
            const auto drift_state = drift.arrival_state(*to, mu);
            if (!drift_state) continue;
            ++solved;
            if (!from->velocity) continue;
            const estimation::LambertIOD problem{CartesianState{departure, from->position},
                                                 CartesianState{arrival, drift_state->position}, mu, 100, true};
            const auto transfer = problem.solve_core();
            if (!transfer) continue;
            LambertLeg leg{transfer->v1 - *from->velocity, *drift_state->velocity - transfer->v2,
                           drift_state->position, *drift_state->velocity, departure, arrival};
            const double total = leg.total_delta_v();
            // Strictly smaller only: ties keep the earlier pair. A NaN total is no price at all, and
            // taking it as the first best would shut out every real one after it.
            if (std::isnan(total)) continue;
            if (!best || total < best->total) best = Candidate{std::move(leg), total};
        }
    }
    if (!best)
        return std::unexpected(TargetingError::no_feasible_candidate(
            examined == 0 ? 0.0 : static_cast<double>(solved) / static_cast<double>(examined)));
    return std::move(best->leg);
}

}  // namespace tarvelo::propagation
