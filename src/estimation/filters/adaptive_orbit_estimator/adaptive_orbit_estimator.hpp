#pragma once
// A self-recovering sequential orbit estimator: one unscented filter fed observation by
// observation, with a recovery ladder for when its innovation gate keeps rejecting. While
// cold (never converged) a rejection run triggers a batch re-fit over the past arc and the
// incoming observations; once warm a run first inflates the covariance (cheap tier) and, past
// an escalation threshold, re-fits the rejected span plainly and with one manoeuvre, gates the
// plain candidate against the last nominal estimate and replays the buffer through a filter
// re-seeded from each candidate (heavy tier).
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "estimation/filters/adaptive_orbit_estimator/batch_refit.hpp"
#include "estimation/filters/estimation_filter_mode.hpp"
#include "estimation/filters/shared_memo.hpp"
#include "estimation/filters/unscented_kalman_filter.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

// How a recovery candidate was fitted; the code is stored, the label shown.
enum class RecoveryStrategy : std::uint8_t { Bls = 0, Maneuver = 1, ColdBls = 2, ColdManeuver = 3 };
[[nodiscard]] const char* recovery_strategy_label(RecoveryStrategy strategy);

// The last back-propagation closure and the filter epoch it belongs to.
struct BackPropagationClosure {
    std::optional<time::ModifiedJulianDate> key;
    std::optional<double> value;
};
using BackPropagationCache = SharedMemo<BackPropagationClosure>;

struct AdaptiveOrbitEstimator {
    // Observations kept in each of the two buffers (the newest).
    static constexpr std::size_t BUFFER_CAPACITY = 100;
    // Accepts since construction that make the estimator warm; also the least span a batch
    // re-fit runs on.
    static constexpr std::uint64_t CONVERGENCE_ACCEPTS = 6;

    UnscentedKalmanFilter filter;
    bodies::Satellite a_priori;  // carries a covariance (the default one when given none)
    std::vector<bodies::Observation> a_priori_observations;
    BatchRefitter refitter;  // no fitter: every re-fit gives no candidate
    std::optional<bodies::Satellite> last_nominal_estimate;
    std::deque<bodies::Observation> rejected_run;
    std::deque<bodies::Observation> incoming_seen;
    std::optional<RecoveryStrategy> last_recovery_strategy;
    std::uint64_t last_recovery_observations_recovered = 0;
    std::optional<time::ModifiedJulianDate> run_start_epoch;
    std::optional<time::ModifiedJulianDate> last_heavy_attempt_epoch;
    std::uint64_t consecutive_rejections = 0;
    std::uint64_t consecutive_accepts = 0;
    std::uint64_t total_accepts = 0;
    std::uint64_t failing_inflations_used = 0;
    // The product of the inflations the ladder applied since the last Nominal accept or adoption.
    double run_inflation = 1.0;
    std::uint64_t heavy_attempt_stride = 0;
    std::uint64_t cold_refit_attempts = 0;
    std::uint64_t cold_refit_mark = 0;
    // Tuning; the setters below keep the invariants.
    std::uint64_t recovery_trigger = 5;
    std::uint64_t escalation_rejections = 5;
    std::uint64_t promotion_accepts = 3;
    double inflation_factor = 4.0;
    double plausibility_gate = 100.0;  // Mahalanobis squared
    double maximum_candidate_delta_v = 0.5;  // km/s
    std::uint64_t maximum_failing_inflations = 4;
    time::TimeSpan minimum_trigger_span{};
    time::TimeSpan minimum_heavy_retry_span{};
    BackPropagationCache back_propagation_cache;
    bool has_converged = false;
    EstimationFilterMode mode = EstimationFilterMode::Nominal;

    // The filter as a new unscented filter without observations and with gate escalation off
    // (the ladder owns recovery). Fails for a satellite without a Cartesian state.
    [[nodiscard]] static std::expected<AdaptiveOrbitEstimator, std::string> create(
        const bodies::Satellite& a_priori, std::vector<bodies::Observation> a_priori_observations,
        BatchRefitter refitter);

    // ---- Tuning (clamped: counts at least 1, factor at least 1, bounds at least 0, spans not
    // negative; NaN takes the floor) ----
    void set_recovery_trigger(std::uint64_t value);
    void set_escalation_rejections(std::uint64_t value);
    void set_promotion_accepts(std::uint64_t value);
    void set_inflation_factor(double value);
    void set_plausibility_gate(double value);
    void set_maximum_candidate_delta_v(double value);
    void set_minimum_trigger_span(const time::TimeSpan& value);
    void set_minimum_heavy_retry_span(const time::TimeSpan& value);

    // ---- Filter settings that change the estimate the closure is computed from ----
    void set_innovation_gate_chi_squared(std::optional<double> gate);
    void set_process_noise(ProcessNoise process_noise);
    void set_smoothing_lag(const time::TimeSpan& lag);
    void set_adaptive_process_noise(bool enabled);

    // One observation through the filter and the recovery ladder; whether the gate accepted it.
    // Fails with the filter step's text or a heavy attempt's.
    [[nodiscard]] std::expected<bool, std::string> process_observation(const bodies::Observation& observation);

    // ---- Recovery operations ----
    // Cheap tier: P ← inflation_factor·P when the inflated variances stay physical.
    bool inflate_covariance();
    // The ladder's inflation: `inflate_covariance` while the run's product of inflations times
    // the innovation gate stays within `plausibility_gate`, so the widened gate admits no state
    // a plain re-fit could not be adopted at (without an innovation gate there is no cap).
    bool inflate_within_plausibility();
    // A batch fit over `observations` seeded from the last nominal estimate (else the a priori)
    // with its post-fit covariance attached; none when the fit is not usable.
    [[nodiscard]] std::optional<bodies::Satellite> refit_batch(
        RecoveryStrategy strategy, const std::vector<bodies::Observation>& observations) const;
    // The epoch of the filter's last accepted observation before the earliest of `run`.
    [[nodiscard]] std::optional<time::ModifiedJulianDate> last_accepted_epoch_before(
        const std::vector<bodies::Observation>& run) const;
    // A filter with the current one's tuning seeded from `candidate`, and how many of
    // `observations` its gate accepted (a failing observation is skipped).
    struct Reseeded {
        std::uint64_t accepted = 0;
        UnscentedKalmanFilter filter;
    };
    [[nodiscard]] Reseeded reseed_filter(const bodies::Satellite& candidate,
                                         const std::vector<bodies::Observation>& observations) const;
    // Heavy tier over the rejected run; adopts at most one candidate and never fails.
    void attempt_recovery();
    void adopt_filter(UnscentedKalmanFilter replacement);
    // Mahalanobis squared of the candidate's position-velocity offset from the reference at the
    // candidate's epoch, over the sum of their 6x6 position-velocity covariances in TEME; extra
    // drag or SRP axes are left out of both. Fails with the reason the pair cannot be compared.
    [[nodiscard]] std::expected<double, std::string> plausibility_distance(const bodies::Satellite& reference,
                                                                           const bodies::Satellite& candidate) const;

    // ---- Consistency with the past arc ----
    // Residuals of the a-priori observations against the current (smoothed) estimate, or the
    // a priori while the filter has no state; empty without a-priori observations.
    [[nodiscard]] std::expected<std::vector<bodies::ObservationResidual>, std::string> back_propagation_residuals()
        const;
    // RMS [km] of the cross-line-of-sight residuals (others skipped); none when no residual has
    // one. Cached by the filter's state epoch.
    [[nodiscard]] std::expected<std::optional<double>, std::string> back_propagation_clos_rms() const;
    void invalidate_cache() { back_propagation_cache.set(std::nullopt); }

private:
    void cold_ladder(const bodies::Observation& observation);
    void warm_nominal(const bodies::Observation& observation);
    void warm_recovering(const bodies::Observation& observation);
    void warm_failing(const bodies::Observation& observation);
    void reset_episode();
};

}  // namespace tarvelo::estimation
