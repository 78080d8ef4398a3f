/*
 * Turns a recovery re-fit request into a batch least-squares solve and packs the solver's end
 * state into an outcome.
 */
#include "estimation/filters/adaptive_orbit_estimator/batch_least_squares_refit.hpp"

#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

std::expected<BatchRefitOutcome, std::string> batch_least_squares_refit(const BatchRefitRequest& request) {
    auto bls = BatchLeastSquares::create(request.observations, request.seed);
    bls.set_output_type(elements::KeplerianType::Osculating);
    bls.reject_bad_observations = request.reject_bad_observations;
    // The manoeuvre search and its earliest epoch are set only when the request asks; otherwise
    // the solver's defaults stand.
    if (request.estimate_maneuver) {
        bls.set_estimate_maneuver(true);
        bls.minimum_maneuver_epoch = request.earliest_maneuver_epoch;
    }
    // A failing solve forwards the solver's text.
    if (auto solved = bls.solve(); !solved) return std::unexpected(solved.error());
    // A solve that succeeds but reports no termination reason is also a failure, since the outcome
    // has to carry one.
    if (!bls.termination_reason)
        return std::unexpected(std::string("batch least squares ended without a termination reason"));
    // The covariance is passed on as an expected, so a fit without a usable covariance still
    // yields an outcome; refit_batch then drops that candidate.
    auto covariance = bls.covariance();
    return BatchRefitOutcome{*bls.termination_reason, bls.weighted_rms, bls.delta_v, std::move(bls.current_estimate),
                             std::move(covariance), bls.maneuver_epoch};
}

}  // namespace tarvelo::estimation
