// The observation driver of the adaptive estimator: counts, mode changes and the recovery
// ladder around one filter step.
#include <algorithm>

#include "estimation/filters/adaptive_orbit_estimator/adaptive_orbit_estimator.hpp"

namespace tarvelo::estimation {
namespace {

// Whether `epoch` is at least `span` after `reference`. A non-positive span always passes;
// a missing reference passes or fails by the caller's rule, and so does an elapsed time the
// time tables cannot give: it fails.
bool span_elapsed(const time::TimeSpan& span, const time::ModifiedJulianDate& epoch,
                  const std::optional<time::ModifiedJulianDate>& reference, bool missing_reference_passes) {
    // For example, a 60 s span whose reference is 45 s earlier fails and one 60 s earlier passes;
    // the !(s > 0) form also lets a NaN span pass.
    const double s = span.in_seconds();
    if (!(s > 0.0)) return true;
    if (!reference) return missing_reference_passes;
    // When the subtraction itself fails, the span counts as not elapsed.
    const auto elapsed = epoch.sub(*reference);
    return elapsed && elapsed->in_seconds() >= s;
}

template <typename T>
void push_bounded(std::deque<T>& buffer, T value) {
    // Append first, then drop the oldest until BUFFER_CAPACITY remain, so the 101st push evicts
    // the first entry.
    buffer.push_back(std::move(value));
    while (buffer.size() > AdaptiveOrbitEstimator::BUFFER_CAPACITY) buffer.pop_front();
}

}  // namespace

// Clears the per-episode counters and the rejected-run buffer; consecutive_rejections, mode, the
// heavy-attempt epoch and the cold counters are left as they are.
void AdaptiveOrbitEstimator::reset_episode() {
    consecutive_accepts = 0;
    rejected_run.clear();
    heavy_attempt_stride = 0;
    failing_inflations_used = 0;
    run_inflation = 1.0;
}

std::expected<bool, std::string> AdaptiveOrbitEstimator::process_observation(const bodies::Observation& observation) {
    // While cold, every observation is buffered before the step, including ones that end up
    // rejected, for the cold re-fit window and replay.
    if (!has_converged) push_bounded(incoming_seen, observation);
    const auto accepted = filter.process_observation(observation);
    // A failing filter step returns before any counter or mode changes.
    if (!accepted) return std::unexpected(accepted.error());
    if (*accepted) {
        consecutive_rejections = 0;
        // Any accept ends the rejection run, so the next rejection starts a new run with a new
        // start epoch.
        run_start_epoch.reset();
        ++consecutive_accepts;
        ++total_accepts;
        // The sixth accept since construction makes the estimator warm and drops the cold buffer;
        // a cold adoption can also set the flag.
        if (total_accepts >= CONVERGENCE_ACCEPTS && !has_converged) {
            has_converged = true;
            incoming_seen.clear();
        }
        // In Nominal every accept resets the episode; Recovering or Failing needs
        // promotion_accepts consecutive accepts (3 by default) before returning to Nominal.
        if (mode == EstimationFilterMode::Nominal) {
            reset_episode();
        } else if (consecutive_accepts >= promotion_accepts) {
            mode = EstimationFilterMode::Nominal;
            reset_episode();
        }
        return true;
    }
    consecutive_accepts = 0;
    // The first rejection of a run records its epoch for the minimum-trigger-span check.
    if (consecutive_rejections == 0) run_start_epoch = observation.epoch();
    ++consecutive_rejections;
    push_bounded(rejected_run, observation);
    // While cold, the cold ladder runs whatever the mode; once warm, the handler is chosen by
    // mode.
    if (!has_converged) {
        cold_ladder(observation);
    } else if (mode == EstimationFilterMode::Nominal) {
        warm_nominal(observation);
    } else if (mode == EstimationFilterMode::Recovering) {
        warm_recovering(observation);
    } else {
        warm_failing(observation);
    }
    return false;
}

void AdaptiveOrbitEstimator::cold_ladder(const bodies::Observation& observation) {
    if (consecutive_rejections < recovery_trigger) return;
    if (!span_elapsed(minimum_trigger_span, observation.epoch(), run_start_epoch, false)) return;
    // After two cold re-fit attempts the mode becomes Failing, and later cold rejections stop
    // here.
    if (cold_refit_attempts >= 2) {
        mode = EstimationFilterMode::Failing;
        return;
    }
    mode = EstimationFilterMode::Recovering;
    // Each attempt needs CONVERGENCE_ACCEPTS more buffered observations than the previous attempt
    // saw; for example, a mark of 8 means the next attempt waits for 14.
    if (incoming_seen.size() < cold_refit_mark + CONVERGENCE_ACCEPTS) return;
    // Epochs compare by their stored fields here, without converting time systems.
    const auto latest = std::max_element(incoming_seen.begin(), incoming_seen.end(), [](const auto& a, const auto& b) {
                            return a.epoch() < b.epoch();
                        })->epoch();
    // The window reaches back one smoothing lag from the newest buffered epoch and takes a-priori
    // and incoming observations at or after that start.
    const auto start = latest.sub_span(filter.core.smoothing_lag);
    std::vector<bodies::Observation> span;
    for (const auto& o : a_priori_observations)
        if (!(o.epoch() < start)) span.push_back(o);
    for (const auto& o : incoming_seen)
        if (!(o.epoch() < start)) span.push_back(o);
    // Too few observations in the window returns before an attempt is counted, so later rejections
    // can try again.
    if (span.size() < CONVERGENCE_ACCEPTS) return;
    // The first cold attempt fits without a manoeuvre, and the second fits with one.
    const auto strategy = cold_refit_attempts == 0 ? RecoveryStrategy::ColdBls : RecoveryStrategy::ColdManeuver;
    if (const auto candidate = refit_batch(strategy, span)) {
        const std::vector<bodies::Observation> incoming(incoming_seen.begin(), incoming_seen.end());
        auto replay = reseed_filter(*candidate, incoming);
        // The candidate is adopted only if its replay over the incoming observations accepts at
        // least one; adoption also makes the estimator warm.
        if (replay.accepted > 0) {
            adopt_filter(std::move(replay.filter));
            last_recovery_strategy = strategy;
            last_recovery_observations_recovered = replay.accepted;
            has_converged = true;
            incoming_seen.clear();
        }
    }
    // The mark is recorded whether or not the candidate was adopted; after an adoption the cleared
    // buffer gives a mark of 0.
    cold_refit_mark = incoming_seen.size();
    ++cold_refit_attempts;
}

void AdaptiveOrbitEstimator::warm_nominal(const bodies::Observation& observation) {
    // On a run's first rejection the pre-run estimate is saved as the re-fit seed and plausibility
    // reference; if the estimate fails, the previous one is kept.
    if (consecutive_rejections == 1)
        if (auto estimate = filter.current_estimate()) last_nominal_estimate = std::move(*estimate);
    if (consecutive_rejections < recovery_trigger) return;
    if (!span_elapsed(minimum_trigger_span, observation.epoch(), run_start_epoch, false)) return;
    // The mode switches to Recovering even when the inflation is refused.
    mode = EstimationFilterMode::Recovering;
    (void)inflate_within_plausibility();
}

void AdaptiveOrbitEstimator::warm_recovering(const bodies::Observation& observation) {
    (void)inflate_within_plausibility();
    // Escalation comes once the run reaches recovery_trigger + escalation_rejections rejections,
    // which is 5 + 5 = 10 by default.
    if (consecutive_rejections < recovery_trigger + escalation_rejections) return;
    mode = EstimationFilterMode::Failing;
    heavy_attempt_stride = 0;
    failing_inflations_used = 0;
    // The epoch is recorded before the heavy attempt, so retry spacing counts from this attempt.
    last_heavy_attempt_epoch = observation.epoch();
    attempt_recovery();
}

void AdaptiveOrbitEstimator::warm_failing(const bodies::Observation& observation) {
    // Only successful inflations count toward maximum_failing_inflations.
    if (failing_inflations_used < maximum_failing_inflations && inflate_within_plausibility()) ++failing_inflations_used;
    // The stride must exceed 4, so heavy retries come on every fifth rejection in Failing at the
    // earliest; while the span check fails, the retry moves to a later rejection.
    if (++heavy_attempt_stride <= 4) return;
    // With no earlier heavy attempt the span check passes.
    if (!span_elapsed(minimum_heavy_retry_span, observation.epoch(), last_heavy_attempt_epoch, true)) return;
    heavy_attempt_stride = 0;
    last_heavy_attempt_epoch = observation.epoch();
    attempt_recovery();
}

}  // namespace tarvelo::estimation
