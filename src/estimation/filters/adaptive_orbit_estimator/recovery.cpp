// The recovery tiers of the adaptive estimator: covariance inflation, batch re-fits with their
// acceptance rules, the plausibility gate, replay through a re-seeded filter and adoption.
#include <cmath>

#include <Eigen/Cholesky>
#include <fmt/format.h>

#include "estimation/filters/adaptive_orbit_estimator/adaptive_orbit_estimator.hpp"
#include "estimation/filters/covariance_propagation.hpp"

namespace tarvelo::estimation {
namespace {

// A fit that ran out of iterations still counts when it explains the data this well.
constexpr double ITERATION_LIMIT_MAX_WEIGHTED_RMS = 10.0;

bool strategy_estimates_maneuver(RecoveryStrategy s) {
    return s == RecoveryStrategy::Maneuver || s == RecoveryStrategy::ColdManeuver;
}

// The 6x6 position-velocity block in inertial TEME about `state`; covariances with drag or SRP
// axes keep only that block, so a 7x7 and a 6x6 compare on what both carry.
using Matrix6 = Eigen::Matrix<double, 6, 6>;

std::expected<Matrix6, std::string> position_velocity_block(const elements::CovarianceMatrix& p,
                                                            const elements::CartesianState& state) {
    const auto inertial = p.to_type(elements::CovarianceType::InertialTeme, state);
    if (!inertial) return std::unexpected(inertial.error());
    const auto& m = inertial->matrix;
    if (m.rows() < 6 || m.cols() < 6)
        return std::unexpected(fmt::format("plausibility gate needs at least a 6x6 covariance, got {}x{}", m.rows(),
                                           m.cols()));
    return Matrix6(m.topLeftCorner<6, 6>());
}

Eigen::Matrix<double, 6, 1> state_vector(const elements::CartesianState& s) {
    Eigen::Matrix<double, 6, 1> v;
    v << s.position.x, s.position.y, s.position.z, s.velocity->x, s.velocity->y, s.velocity->z;
    return v;
}

}  // namespace

bool AdaptiveOrbitEstimator::inflate_covariance() {
    if (!filter.core.state || !inflation_stays_plausible(filter.core.state->covariance, inflation_factor)) return false;
    filter.invalidate_smoothing_cache();
    return filter.core.inflate_filter_covariance(inflation_factor);
}

bool AdaptiveOrbitEstimator::inflate_within_plausibility() {
    // Inflating P by F lets the gate accept an object about F times the gate's Mahalanobis
    // squared away from the estimate; past the plausibility gate that reaches a neighbour on the
    // same orbit as readily as the object itself, and a run of such observations would walk the
    // filter onto it. Moves beyond the cap are the heavy tier's to explain (a gated plain re-fit
    // or a bounded manoeuvre).
    const auto& gate = filter.core.innovation_gate_chi_squared;
    if (gate && !(run_inflation * inflation_factor * *gate <= plausibility_gate)) return false;
    if (!inflate_covariance()) return false;
    run_inflation *= inflation_factor;
    return true;
}

std::optional<bodies::Satellite> AdaptiveOrbitEstimator::refit_batch(
    RecoveryStrategy strategy, const std::vector<bodies::Observation>& observations) const {
    if (!refitter) return std::nullopt;
    const bodies::Satellite& seed = last_nominal_estimate ? *last_nominal_estimate : a_priori;
    const bool maneuver = strategy_estimates_maneuver(strategy);
    const bool reject = strategy == RecoveryStrategy::Bls || strategy == RecoveryStrategy::Maneuver;
    // The object followed the nominal orbit as long as the filter accepted it, so the burn that
    // explains a rejected run comes after the last observation accepted before the run: an
    // earlier burn would have to hide from the arc the nominal estimate was fitted to.
    const auto earliest = strategy == RecoveryStrategy::Maneuver ? last_accepted_epoch_before(observations)
                                                                 : std::nullopt;
    auto fit = refitter(BatchRefitRequest{seed, observations, reject, maneuver, earliest});
    if (!fit) return std::nullopt;
    switch (fit->termination_reason) {
        case BLSTerminationReason::Converged: break;
        case BLSTerminationReason::IterationLimit:
            if (!fit->weighted_rms || !(*fit->weighted_rms <= ITERATION_LIMIT_MAX_WEIGHTED_RMS)) return std::nullopt;
            break;
        default: return std::nullopt;
    }
    if (maneuver) {
        if (!fit->delta_v) return std::nullopt;
        const double dv = fit->delta_v->magnitude();
        if (!std::isfinite(dv) || !(dv <= maximum_candidate_delta_v)) return std::nullopt;
    }
    if (!fit->covariance) return std::nullopt;
    bodies::Satellite candidate = std::move(fit->estimate);
    candidate.covariance = std::move(*fit->covariance);
    return candidate;
}

std::optional<time::ModifiedJulianDate> AdaptiveOrbitEstimator::last_accepted_epoch_before(
    const std::vector<bodies::Observation>& run) const {
    if (run.empty()) return std::nullopt;
    auto first = run.front().epoch();
    for (const auto& o : run)
        if (o.epoch() < first) first = o.epoch();
    for (auto step = filter.core.steps.rbegin(); step != filter.core.steps.rend(); ++step)
        if (step->accepted && step->post_fit_state.epoch < first) return step->post_fit_state.epoch;
    return std::nullopt;
}

AdaptiveOrbitEstimator::Reseeded AdaptiveOrbitEstimator::reseed_filter(
    const bodies::Satellite& candidate, const std::vector<bodies::Observation>& observations) const {
    // The current filter's tuning with a fresh run: no observations, steps, state, evidence,
    // monitor or cache, and the adaptive multiplier back at 1.
    Reseeded out{0, filter};
    auto& core = out.filter.core;
    core.a_priori = candidate.clone();
    core.observations.clear();
    core.reset_run();
    core.adaptive_window_samples.clear();
    core.process_noise_scale = 1.0;
    out.filter.invalidate_smoothing_cache();
    for (const auto& o : observations)
        if (const auto accepted = out.filter.process_observation(o); accepted && *accepted) ++out.accepted;
    return out;
}

std::expected<double, std::string> AdaptiveOrbitEstimator::plausibility_distance(
    const bodies::Satellite& reference, const bodies::Satellite& candidate) const {
    if (!reference.cartesian_state) return std::unexpected("reference missing cartesian state");
    if (!reference.covariance) return std::unexpected("reference missing covariance");
    if (!candidate.cartesian_state) return std::unexpected("candidate missing cartesian state");
    if (!candidate.covariance) return std::unexpected("candidate missing covariance");
    const auto t = candidate.cartesian_state->epoch;
    auto r_sat = reference.clone();
    auto c_sat = candidate.clone();
    const auto r_state = r_sat.get_state_at_epoch(t, frames::ReferenceFrame::TEME);
    if (!r_state) return std::unexpected(r_state.error().message());
    const auto c_state = c_sat.get_state_at_epoch(t, frames::ReferenceFrame::TEME);
    if (!c_state) return std::unexpected(c_state.error().message());
    const auto r_cov = covariance_at_epoch(reference, *reference.cartesian_state, *reference.covariance, t,
                                           reference.performance_priority());
    if (!r_cov) return std::unexpected("reference covariance propagation failed: " + r_cov.error().message());
    if (!r_state->velocity || !c_state->velocity) return std::unexpected("state missing velocity");
    const auto p_r = position_velocity_block(*r_cov, *r_state);
    if (!p_r) return std::unexpected(p_r.error());
    const auto p_c = position_velocity_block(*candidate.covariance, *c_state);
    if (!p_c) return std::unexpected(p_c.error());
    const Eigen::Matrix<double, 6, 1> d = state_vector(*c_state) - state_vector(*r_state);
    const Eigen::LLT<Matrix6> factor(*p_r + *p_c);
    if (factor.info() != Eigen::Success)
        return std::unexpected("non-positive-definite combined covariance in plausibility gate");
    return d.dot(factor.solve(d));
}

void AdaptiveOrbitEstimator::attempt_recovery() {
    const std::vector<bodies::Observation> buffer(rejected_run.begin(), rejected_run.end());
    const auto n = static_cast<std::uint64_t>(buffer.size());
    if (n < CONVERGENCE_ACCEPTS) return;
    struct Best {
        RecoveryStrategy strategy;
        Reseeded replay;
    };
    std::optional<Best> best;
    for (const auto strategy : {RecoveryStrategy::Bls, RecoveryStrategy::Maneuver}) {
        const auto candidate = refit_batch(strategy, buffer);
        if (!candidate) continue;
        if (strategy == RecoveryStrategy::Bls) {
            const auto m = plausibility_distance(last_nominal_estimate ? *last_nominal_estimate : a_priori, *candidate);
            if (!m || !(*m <= plausibility_gate)) continue;
        }
        auto replay = reseed_filter(*candidate, buffer);
        const bool explains_all = strategy == RecoveryStrategy::Bls && replay.accepted >= n;
        if (!best || replay.accepted > best->replay.accepted) best = Best{strategy, std::move(replay)};
        if (explains_all) break;
    }
    if (!best || best->replay.accepted == 0) return;
    last_recovery_strategy = best->strategy;
    last_recovery_observations_recovered = best->replay.accepted;
    adopt_filter(std::move(best->replay.filter));
}

void AdaptiveOrbitEstimator::adopt_filter(UnscentedKalmanFilter replacement) {
    filter = std::move(replacement);
    run_inflation = 1.0;
    rejected_run.clear();
    mode = EstimationFilterMode::Recovering;
    consecutive_rejections = 0;
    consecutive_accepts = 0;
    failing_inflations_used = 0;
    heavy_attempt_stride = 0;
    run_start_epoch.reset();
}

}  // namespace tarvelo::estimation
