/*
 * Builds the adaptive estimator around a fresh unscented filter, clamps its tuning values and
 * measures how well the current estimate still fits the a-priori observations. The filter-setting
 * setters clear the filter's smoothing cache before changing the core, and three of them also
 * clear the back-propagation memo. The closure RMS is memoised under the filter state's epoch, so
 * repeated calls between filter steps reuse one computation.
 */
#include "estimation/filters/adaptive_orbit_estimator/adaptive_orbit_estimator.hpp"

#include <cmath>

#include "bodies/satellite/observation_residuals.hpp"

namespace tarvelo::estimation {

const char* recovery_strategy_label(RecoveryStrategy strategy) {
    switch (strategy) {
        case RecoveryStrategy::Bls: return "bls";
        case RecoveryStrategy::Maneuver: return "maneuver";
        case RecoveryStrategy::ColdBls: return "cold-bls";
        case RecoveryStrategy::ColdManeuver: return "cold-maneuver";
    }
    // Reached only for a value outside the four enumerators, such as a cast integer; it falls back
    // to the Bls label.
    return "bls";
}

std::expected<AdaptiveOrbitEstimator, std::string> AdaptiveOrbitEstimator::create(
    const bodies::Satellite& a_priori, std::vector<bodies::Observation> a_priori_observations, BatchRefitter refitter) {
    // The empty first argument starts the filter with no observations; a creation failure's text
    // is passed through unchanged.
    auto filter = UnscentedKalmanFilter::create({}, a_priori);
    if (!filter) return std::unexpected(filter.error());
    filter->invalidate_smoothing_cache();
    // With escalation off the filter never widens its own gate, so rejection runs are handled only
    // by the recovery ladder.
    filter->core.set_innovation_gate_escalation(std::nullopt);
    AdaptiveOrbitEstimator estimator;
    estimator.filter = std::move(*filter);
    estimator.a_priori = a_priori.clone();
    // Without a covariance the a priori gets a diagonal TEME default, so a plausibility distance
    // against it can still be formed.
    if (!estimator.a_priori.covariance) {
        Eigen::VectorXd d(6);
        d << 0.25, 0.25, 0.25, 2.5e-9, 2.5e-9, 2.5e-9;  // 0.5 km and 5e-5 km/s sigmas
        estimator.a_priori.covariance =
            elements::CovarianceMatrix{Eigen::MatrixXd(d.asDiagonal()), elements::CovarianceType::InertialTeme};
    }
    estimator.a_priori_observations = std::move(a_priori_observations);
    estimator.refitter = std::move(refitter);
    return estimator;
}

void AdaptiveOrbitEstimator::set_recovery_trigger(std::uint64_t value) {
    // A zero is raised to 1; any larger count is kept as given.
    recovery_trigger = std::max<std::uint64_t>(value, 1);
}
void AdaptiveOrbitEstimator::set_escalation_rejections(std::uint64_t value) {
    escalation_rejections = std::max<std::uint64_t>(value, 1);
}
void AdaptiveOrbitEstimator::set_promotion_accepts(std::uint64_t value) {
    promotion_accepts = std::max<std::uint64_t>(value, 1);
}
// The comparison fails for NaN, so NaN also takes the floor; for example 0.5 becomes 1 and 4 stays
// 4.
void AdaptiveOrbitEstimator::set_inflation_factor(double value) { inflation_factor = value > 1.0 ? value : 1.0; }
void AdaptiveOrbitEstimator::set_plausibility_gate(double value) { plausibility_gate = value > 0.0 ? value : 0.0; }
void AdaptiveOrbitEstimator::set_maximum_candidate_delta_v(double value) {
    maximum_candidate_delta_v = value > 0.0 ? value : 0.0;
}
void AdaptiveOrbitEstimator::set_minimum_trigger_span(const time::TimeSpan& value) {
    // A zero, negative or NaN span is replaced by TimeSpan{}.
    minimum_trigger_span = value.in_seconds() > 0.0 ? value : time::TimeSpan{};
}
void AdaptiveOrbitEstimator::set_minimum_heavy_retry_span(const time::TimeSpan& value) {
    minimum_heavy_retry_span = value.in_seconds() > 0.0 ? value : time::TimeSpan{};
}

void AdaptiveOrbitEstimator::set_innovation_gate_chi_squared(std::optional<double> gate) {
    // The smoothing cache is cleared before the core changes, so no smoothed result from the old
    // setting outlives it.
    filter.invalidate_smoothing_cache();
    filter.core.innovation_gate_chi_squared = gate;
}
void AdaptiveOrbitEstimator::set_process_noise(ProcessNoise process_noise) {
    filter.invalidate_smoothing_cache();
    filter.core.process_noise = std::move(process_noise);
    invalidate_cache();
}
void AdaptiveOrbitEstimator::set_smoothing_lag(const time::TimeSpan& lag) {
    filter.invalidate_smoothing_cache();
    filter.core.smoothing_lag = lag;
    invalidate_cache();
}
void AdaptiveOrbitEstimator::set_adaptive_process_noise(bool enabled) {
    filter.invalidate_smoothing_cache();
    filter.core.set_adaptive_process_noise(enabled);
    invalidate_cache();
}

std::expected<std::vector<bodies::ObservationResidual>, std::string>
AdaptiveOrbitEstimator::back_propagation_residuals() const {
    // No past arc gives an empty list rather than an error, so the RMS below finds no residuals.
    if (a_priori_observations.empty()) return std::vector<bodies::ObservationResidual>{};
    // Before the first filter step there is no state, so the a priori itself is scored.
    if (!filter.core.state) return bodies::get_residuals(a_priori, a_priori_observations);
    const auto estimate = filter.current_estimate();
    // A failure of the current estimate is returned with its text unchanged.
    if (!estimate) return std::unexpected(estimate.error());
    return bodies::get_residuals(*estimate, a_priori_observations);
}

std::expected<std::optional<double>, std::string> AdaptiveOrbitEstimator::back_propagation_clos_rms() const {
    // An empty key stands for "no filter state yet"; it matches an empty cached key, so the
    // a-priori case is memoised too.
    std::optional<time::ModifiedJulianDate> key;
    if (filter.core.state) key = filter.core.state->epoch;
    if (const auto cached = back_propagation_cache.get(); cached && cached->key == key) return cached->value;
    const auto residuals = back_propagation_residuals();
    if (!residuals) return std::unexpected(residuals.error());
    double sum = 0.0;
    std::size_t n = 0;
    for (const auto& r : *residuals) {
        // Residuals without a cross-line-of-sight value are skipped and not counted; for example 3
        // and 4 with one missing give sqrt((9+16)/2) ≈ 3.54.
        if (!r.cross_line_of_sight) continue;
        sum += *r.cross_line_of_sight * *r.cross_line_of_sight;
        ++n;
    }
    std::optional<double> value;
    // With n = 0 the value stays empty instead of dividing by zero, and that empty value is cached
    // as well.
    if (n > 0) value = std::sqrt(sum / static_cast<double>(n));
    back_propagation_cache.set(BackPropagationCache::Entry{key, value});
    return value;
}

}  // namespace tarvelo::estimation
