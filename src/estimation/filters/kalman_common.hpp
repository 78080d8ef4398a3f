#pragma once
// The record the extended and unscented filters share: the seed satellite, the stored
// observations, every tuning setting, the current estimate and the step history, with the
// bookkeeping of the adaptive process noise, the consistency history and gate escalation.
// The estimate is equinoctial [a, af, ag, chi, psi, L], then the drag parameter when it is
// estimated, then the SRP parameter when it is estimated (n = 6, 7 or 8).
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/maneuver_monitor.hpp"
#include "estimation/filters/process_noise.hpp"
#include "parallel/long_call.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

struct FilterState {
    time::ModifiedJulianDate epoch;
    Eigen::VectorXd state_vector;
    Eigen::MatrixXd covariance;
};

// One processed observation. A gate-rejected step carries the predicted state as its post-fit
// state; a skipped step (update failure tolerated) carries an empty innovation, 0x0 S and
// gain, NaN NIS and the failure in `reason`.
struct FilterStepResult {
    std::string observation_id;
    FilterState pre_fit_state;
    FilterState post_fit_state;
    Eigen::VectorXd innovation;
    Eigen::MatrixXd innovation_covariance;
    Eigen::MatrixXd kalman_gain;
    Eigen::MatrixXd cross_covariance;  // previous posterior vs predicted state (unscented only)
    double innovation_chi_squared = 0.0;
    bool accepted = false;
    std::optional<std::string> reason;

    [[nodiscard]] static FilterStepResult skipped(std::string observation_id, const FilterState& predicted,
                                                  std::string reason);
};

struct FilterResult {
    std::vector<FilterStepResult> steps;
    FilterState final_state;
};

// Bounded covariance inflation on a sustained rejection streak. Values are stored unchanged;
// the clamps apply at each evaluation.
struct InnovationGateEscalation {
    static constexpr std::uint64_t MIN_USEFUL_WINDOW = 4;

    std::uint64_t window = 40;
    double trigger_fraction = 0.8;
    double inflation_factor = 16.0;
    std::uint64_t maximum_rungs = 4;

    // A window of a quarter of the arc, in [4, 40]: it can fill and re-fill about as often as
    // the default rung cap allows.
    [[nodiscard]] static InnovationGateEscalation for_short_arc(std::uint64_t n_observations);
};

// f·diag(P) within physical ranges: a in [0, 1e8] km², af, ag, chi, psi in [0, 0.25], L in
// [0, π²]; P at least 6x6 and f finite and >= 1. Parameter axes are not tested.
[[nodiscard]] bool inflation_stays_plausible(const Eigen::MatrixXd& p, double factor);

// `matrix` when already k x k, else a k x k zero matrix with the overlapping top-left block.
// The state `c` (Cartesian TEME, parameters after the sixth element) and covariance `pc` of an
// update made in Cartesian coordinates, at `epoch`, as an equinoctial filter state: the state
// converted exactly (and regularised), the covariance through the inverse element Jacobian there
// (parameter axes by identity).
[[nodiscard]] std::expected<FilterState, std::string> cartesian_update_in_elements(const Eigen::VectorXd& c,
                                                                                   const Eigen::MatrixXd& pc,
                                                                                   const time::ModifiedJulianDate& epoch);

[[nodiscard]] Eigen::MatrixXd resize_square_matrix(const Eigen::MatrixXd& matrix, Eigen::Index k);

// "{label} is non-finite (NaN or infinity) at MJD {:.6}" when any element is NaN or infinite.
[[nodiscard]] std::expected<void, std::string> check_vector_finite(const std::string& label,
                                                                   const Eigen::VectorXd& vector,
                                                                   const time::ModifiedJulianDate& epoch);
[[nodiscard]] std::expected<void, std::string> check_matrix_finite(const std::string& label,
                                                                   const Eigen::MatrixXd& matrix,
                                                                   const time::ModifiedJulianDate& epoch);

// The epoch as filter messages print it: days + nanoseconds / 8.64e13 with six decimals.
[[nodiscard]] std::string mjd_text(const time::ModifiedJulianDate& epoch);

// A predicted state and, from the unscented predict, the cross-covariance between the prior and
// the predicted state (empty from the extended predict).
struct Prediction {
    FilterState state;
    Eigen::MatrixXd cross_covariance;
};

struct KalmanFilterCore;

// to - from in elapsed seconds, leap seconds counted; the conversion's text when the
// time tables cannot bridge the two systems. Named apart from the initial-orbit methods'
// seconds_between(later, earlier): under one name and signature the linker would keep either
// body for every caller not inlined, and one order of the two would see its sign flipped.
[[nodiscard]] std::expected<double, std::string> elapsed_seconds(const time::ModifiedJulianDate& from,
                                                                 const time::ModifiedJulianDate& to);

// The first estimate: the a-priori satellite's Cartesian state in equinoctial form, with its
// covariance (or diag(0.25 km² x3, 2.5e-9 km²/s² x3) in TEME) converted to equinoctial at the
// e/i-regularised reference orbit, resized to the state and with parameter variances seeded.
[[nodiscard]] std::expected<FilterState, std::string> seed_filter_state(const KalmanFilterCore& core);

// "process-noise dimension ... does not match ..." when the model does not cover the state.
[[nodiscard]] std::expected<void, std::string> check_process_noise_dimension(const KalmanFilterCore& core,
                                                                             Eigen::Index n);

struct KalmanFilterCore {
    bodies::Satellite a_priori;
    std::vector<bodies::Observation> observations;
    ProcessNoise process_noise = ProcessNoise::default_cartesian();
    std::optional<double> innovation_gate_chi_squared;
    std::optional<double> robust_huber_threshold;
    std::optional<InnovationGateEscalation> innovation_gate_escalation = InnovationGateEscalation{};
    std::deque<bool> rejection_window;                      // true = rejected
    std::deque<std::pair<double, bool>> consistency_history;  // (NIS/m, accepted)
    std::deque<double> adaptive_window_samples;               // NIS/m of accepted updates
    std::vector<FilterStepResult> steps;
    std::optional<FilterState> state;
    ManeuverMonitor maneuver_monitor;
    double measurement_noise_scale = 1.0;
    time::TimeSpan smoothing_lag{};
    double process_noise_scale = 1.0;
    std::uint64_t window = 20;
    double scale_min = 1.0;
    double scale_max = 1e6;
    double ewma = 0.1;
    std::uint64_t episode_rungs = 0;
    std::uint64_t escalation_rung_count = 0;
    std::uint64_t consistency_window = 100;
    bool estimate_drag = false;
    bool estimate_srp = false;
    bool skip_failed_updates = false;
    bool adaptive_process_noise = false;
    bool guard_inflation = false;

    // Fails, releasing the observations, for a satellite without a Cartesian state.
    [[nodiscard]] static std::expected<KalmanFilterCore, std::string> create(std::vector<bodies::Observation> observations,
                                                                             const bodies::Satellite& a_priori);

    // Settings whose assignment does more than store the value. The escalation is stored with
    // its evaluation clamps applied; its evidence window and the episode's rungs are cleared.
    void set_innovation_gate_escalation(std::optional<InnovationGateEscalation> escalation);
    void set_consistency_window(std::uint64_t value);
    void set_adaptive_process_noise(bool on);
    // Refuses a NaN bound or scale_min > scale_max, naming the argument; nothing changes then.
    [[nodiscard]] std::expected<void, std::string> set_adaptive_process_noise_parameters(std::uint64_t window_length,
                                                                                         double min_scale,
                                                                                         double max_scale,
                                                                                         double ewma_exponent);

    // The state length the parameter flags ask for.
    [[nodiscard]] Eigen::Index state_dimension() const { return 6 + (estimate_drag ? 1 : 0) + (estimate_srp ? 1 : 0); }

    // Mean of the finite NIS/m of the consistency history, and its rejected fraction.
    [[nodiscard]] std::optional<double> recent_normalized_nis_mean() const;
    [[nodiscard]] std::optional<double> recent_rejection_fraction() const;

    // The covariance-matching nudge of process_noise_scale after an accepted update.
    void adapt_process_noise(double nis_per_dimension);
    // Consistency history, then (with a gate and an escalation) the rejection window and rungs.
    void evaluate_gate_escalation(bool accepted, double nis_per_dimension);
    // P ← factor·P of the current state and of the latest step's post-fit state; false, with
    // nothing changed, when there is no state or the product is not finite.
    [[nodiscard]] bool inflate_filter_covariance(double factor);
    // Clears the run: steps, state, both queues of evidence, rung counters and the monitor.
    void reset_run();

    [[nodiscard]] std::vector<std::string> rejected_observation_ids() const;

    // One observation (in TEME) through seed, predict, update and the bookkeeping; returns
    // whether the gate accepted it. On error nothing changes. Predict: (FilterState, epoch) ->
    // expected<Prediction>; Update: (FilterState, Observation) -> expected<FilterStepResult>.
    template <typename Predict, typename Update>
    [[nodiscard]] std::expected<bool, std::string> step(const bodies::Observation& observation, Predict&& predict,
                                                        Update&& update);

    // Every stored observation, sorted and in TEME, through Step ((Observation) ->
    // expected<bool>) from a fresh seed; the sorted TEME list replaces the stored one.
    template <typename Step>
    [[nodiscard]] std::expected<FilterResult, std::string> solve(Step&& step);

private:
    [[nodiscard]] bool finish_step(const bodies::Observation& observation, FilterStepResult record);
};

template <typename Predict, typename Update>
std::expected<bool, std::string> KalmanFilterCore::step(const bodies::Observation& observation, Predict&& predict,
                                                        Update&& update) {
    // A parameter flag changed after seeding would pair a state of one length with predicts of
    // another; refuse until a solve re-seeds.
    if (state && state->state_vector.size() != state_dimension())
        return std::unexpected("the estimate has " + std::to_string(state->state_vector.size()) +
                               " elements but estimate_drag=" + (estimate_drag ? "true" : "false") +
                               " and estimate_srp=" + (estimate_srp ? "true" : "false") + " need " +
                               std::to_string(state_dimension()) + "; call solve to seed the estimate again");
    FilterState current;
    if (state) {
        current = *state;
    } else {
        auto seeded = seed_filter_state(*this);
        if (!seeded) return std::unexpected(seeded.error());
        auto moved = predict(*seeded, observation.epoch());
        if (!moved) return std::unexpected(moved.error());
        current = std::move(moved->state);
    }
    auto predicted = predict(current, observation.epoch());
    if (!predicted) return std::unexpected(predicted.error());
    auto updated = update(predicted->state, observation);
    FilterStepResult record;
    if (updated) {
        record = std::move(*updated);
    } else if (skip_failed_updates) {
        record = FilterStepResult::skipped(observation.id, predicted->state, updated.error());
    } else {
        return std::unexpected(updated.error());
    }
    const auto n = predicted->state.state_vector.size();
    record.cross_covariance = predicted->cross_covariance.size() ? std::move(predicted->cross_covariance)
                                                                 : Eigen::MatrixXd(Eigen::MatrixXd::Zero(n, n));
    return finish_step(observation, std::move(record));
}

template <typename Step>
std::expected<FilterResult, std::string> KalmanFilterCore::solve(Step&& step) {
    auto normalized = normalize_observations(observations);
    if (!normalized) return std::unexpected(normalized.error());
    if (normalized->empty()) return std::unexpected("no observations to process");
    reset_run();
    for (std::size_t k = 0; k < normalized->size(); ++k) {
        parallel::checkpoint(static_cast<double>(k) / static_cast<double>(normalized->size()));
        if (auto ok = step((*normalized)[k]); !ok) return std::unexpected(ok.error());
    }
    observations = std::move(*normalized);
    if (!state) return std::unexpected("filter did not produce a final state");
    return FilterResult{steps, *state};
}

}  // namespace tarvelo::estimation
