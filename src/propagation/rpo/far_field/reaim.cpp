/*
 * Corrects a Lambert leg by repeated truth flights. Each pass flies a fresh clone of the chaser
 * through the leg's two burns to the arrival epoch and records the miss against the desired
 * arrival. It stops on success, a stall or the budget. Otherwise it shifts the aim point by the
 * miss and re-solves Lambert from the chaser's own departure state. The arrival impulse always
 * targets the leg's stored arrival velocity.
 */
#include "propagation/rpo/far_field/reaim.hpp"

#include <limits>

#include "bodies/satellite/maneuver.hpp"
#include "estimation/iod/lambert.hpp"

namespace tarvelo::propagation {

double ReAimedLeg::final_miss() const {
    // Infinity for a result with no flights, so it never reads as converged.
    return misses.empty() ? std::numeric_limits<double>::infinity() : misses.back();
}

TargetingResult<ReAimedLeg> reaim_leg(const bodies::Satellite& chaser, const LambertLeg& leg,
                                      const elements::CartesianVector& desired_arrival, double mu,
                                      std::uint64_t maximum_iterations, double tolerance) {
    using K = TargetingErrorKind;
    // The returned leg starts as a copy of the caller's, and every correction edits that copy.
    ReAimedLeg result{{}, leg};
    LambertLeg& current = result.leg;
    // k counts flights; k = 0 flies the uncorrected leg, so at most maximum_iterations + 1 flights
    // run.
    for (std::uint64_t k = 0;; ++k) {
        bodies::Satellite flown = chaser.clone();
        const auto flight =
            bodies::trial_flight(flown, current.get_trial_burns(), current.arrival_epoch, frames::ReferenceFrame::TEME, true);
        if (!flight) return std::unexpected(TargetingError::with_text(K::TrialPropagationFailed, flight.error().message()));
        const elements::CartesianVector miss_vector = desired_arrival - flight->arrival_state.position;
        const double miss = miss_vector.magnitude();
        // Before the tolerance test: a repeated miss is a stall even inside the tolerance.
        if (k >= 1 && !(miss < result.misses.back()))
            return std::unexpected(TargetingError::stalled(k, miss / tolerance, result.misses.back() / tolerance));
        result.misses.push_back(miss);
        if (miss <= tolerance) return result;
        // The limit is tested only after the miss is recorded and found too large, so
        // maximum_iterations = 0 flies once and never re-solves.
        if (k == maximum_iterations) return std::unexpected(TargetingError::iteration_limit(maximum_iterations, miss / tolerance));

        bodies::Satellite queried = chaser.clone();
        const auto departure = queried.get_state_at_epoch(current.departure_epoch, frames::ReferenceFrame::TEME);
        if (!departure)
            return std::unexpected(TargetingError::with_text(K::TrialPropagationFailed, departure.error().message()));
        if (!departure->velocity) return std::unexpected(TargetingError::uncontrollable({}));
        // Example: a flight landing 0.4 km short along some axis moves the aim point 0.4 km
        // further that way, and the next flight should then land closer.
        current.aim_point = current.aim_point + miss_vector;
        const estimation::LambertIOD problem{elements::CartesianState{current.departure_epoch, departure->position},
                                             elements::CartesianState{current.arrival_epoch, current.aim_point}, mu,
                                             100, true};
        const auto transfer = problem.solve_core();
        if (!transfer) return std::unexpected(TargetingError::uncontrollable({}));
        current.departure_delta_v = transfer->v1 - *departure->velocity;
        // The arrival impulse is taken against the stored drift-orbit velocity, not against the
        // flown arrival velocity.
        current.arrival_delta_v = current.arrival_velocity - transfer->v2;
    }
}

}  // namespace tarvelo::propagation
