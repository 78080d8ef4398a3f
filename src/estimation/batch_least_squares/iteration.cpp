/*
 * Runs the Levenberg-Marquardt loop on a BatchLeastSquares solver. Each phase relinearises at the
 * current estimate, forms the weighted normal equations and tests convergence against the weighted
 * RMS left by the previous phase, then tries up to TRIALS damped steps. A trial is first screened
 * by its linearised cost. Without force parameters, a finite state at the solve epoch is then
 * enough; otherwise the actual cost is evaluated and the gain ratio decides acceptance and the
 * next damping. The loop writes current_estimate, normal_matrix, weighted_rms, converged,
 * termination_reason and iteration_count back into the solver.
 */
#include "estimation/batch_least_squares/iteration.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/log.hpp"
#include "estimation/batch_least_squares/jacobian.hpp"
#include "estimation/batch_least_squares/measurement_layout.hpp"
#include "estimation/batch_least_squares/normal_equations.hpp"
#include "estimation/batch_least_squares/parameterisation.hpp"
#include "estimation/batch_least_squares/prediction.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::estimation {
namespace {

// Lambda grows tenfold on each rejected trial and shrinks tenfold on a good acceptance, always
// kept within [LAMBDA_MIN, LAMBDA_MAX]; seven rejections from 1e-3 reach 1e4.
constexpr int TRIALS = 7;
constexpr double LAMBDA_START = 1e-3;
constexpr double LAMBDA_MIN = 1e-10;
constexpr double LAMBDA_MAX = 1e10;
// A credible fit is within ten sigma on average; below that a relative gradient of 1e-3 and a
// relative wrms change of 1e-4 mean further steps no longer change the answer.
constexpr double CREDIBLE_WRMS = 10.0;
constexpr double GRADIENT_TOLERANCE = 1e-3;
constexpr double WRMS_CHANGE_TOLERANCE = 1e-4;

// With drag estimated, these two mean element types make linearise difference every column.
bool wgs72_general_perturbations(elements::KeplerianType t) {
    return t == elements::KeplerianType::MeanKozaiGP || t == elements::KeplerianType::MeanBrouwerGP;
}

// The analytic builder fills predicted itself, while the finite-difference builder differences
// against bls.predicted, so the current estimate's prediction must be made first.
std::expected<void, std::string> linearise(BatchLeastSquares& bls) {
    // The analytic drag column of a B* element set is too coarse; difference every column then.
    if (bls.analytic_jacobian && !(bls.estimate_drag && wgs72_general_perturbations(bls.output_type)))
        return build_analytic_jacobian(bls);
    const auto current = bls.current_estimate;
    if (auto ok = predict_measurements(bls, current); !ok) return ok;
    return build_finite_difference_jacobian(bls);
}

}  // namespace

// A failed state lookup counts as not finite; a missing velocity passes as long as the position is
// finite.
bool state_is_finite_at(bodies::Satellite& satellite, const time::ModifiedJulianDate& epoch) {
    const auto s = satellite.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!s) return false;
    const auto finite = [](const elements::CartesianVector& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    return finite(s->position) && (!s->velocity || finite(*s->velocity));
}

// main_loop only decides whether the stall message is logged.
std::expected<void, std::string> run_iteration_loop(BatchLeastSquares& bls, std::string_view label) {
    const bool main_loop = label == "bls";
    double lambda = LAMBDA_START;
    for (std::uint64_t phases = 0; phases < bls.max_iterations;) {
        parallel::checkpoint();
        // iteration_count counts linearisations and is not reset here, while phases counts only
        // phases that went on to try a step; a converging phase breaks before phases is
        // incremented.
        ++bls.iteration_count;
        // Lambda carries over between phases only when it is below LAMBDA_START, so heavy damping
        // from one phase does not slow the next.
        lambda = std::min(lambda, LAMBDA_START);
        if (auto ok = linearise(bls); !ok) return ok;

        if (!bls.measurements) return std::unexpected("missing cached measurements");
        if (!bls.predicted) return std::unexpected("missing cached predicted measurements");
        Eigen::VectorXd r = *bls.measurements - *bls.predicted;
        if (!bls.measurement_sizes) return std::unexpected("missing cached measurement sizes");
        if (!bls.normalized_observations) return std::unexpected("normalized observations cache not initialized");
        wrap_right_ascension_residuals(r, *bls.measurement_sizes, *bls.normalized_observations);
        if (!bls.weights) return std::unexpected("missing cached weights");
        if (!bls.jacobian) return std::unexpected("missing cached jacobian");
        const auto ne = weighted_normal_equations(*bls.jacobian, *bls.weights, r);
        bls.normal_matrix = ne.n;
        const double cost = ne.cost;
        // The RMS divides by the positive-weight count, not by r.size(): a cost of 400 over 100
        // weighted channels gives wrms 2.
        const double wrms = std::sqrt(cost / static_cast<double>(positive_weight_count(*bls.weights)));
        const double rho_g = relative_gradient(ne.n, ne.g, cost);

        // Convergence needs a weighted_rms from an earlier phase or call, and all three tests must
        // hold; 2.0001 after 2.0 is a relative change of 5e-5, so it counts as still, and two zero
        // values count as still too.
        if (bls.weighted_rms) {
            const double w0 = *bls.weighted_rms;
            const double denominator = std::max(std::abs(wrms), std::abs(w0));
            const bool still = denominator == 0.0 || std::abs(wrms - w0) / denominator < WRMS_CHANGE_TOLERANCE;
            if (wrms <= CREDIBLE_WRMS && rho_g <= GRADIENT_TOLERANCE && still) {
                bls.converged = true;
                bls.termination_reason = BLSTerminationReason::Converged;
            }
        }
        bls.weighted_rms = wrms;
        if (bls.converged) break;
        ++phases;
        // m counts every channel, zero-weighted ones included, and feeds only the trial wrms in
        // log lines.
        const double m = static_cast<double>(r.size());

        bool accepted = false;
        bool stationary = false;
        std::optional<std::string> last_failure;
        for (int t = 0; t < TRIALS && !accepted; ++t) {
            const auto reject = [&](std::string text) {
                TARVELO_DEBUG(BLS_LOG_TARGET, "{} iter={} trial={} lambda={:.3e} rejected: {}", label,
                              bls.iteration_count, t, lambda, text);
                last_failure = std::move(text);
            };
            auto delta = solve_damped_normal_equations(ne.n, ne.g, lambda);
            if (!delta) {
                reject(delta.error());
                lambda = std::min(10.0 * lambda, LAMBDA_MAX);
                continue;
            }
            // The step is clamped before the linear cost is taken, so both the screen and the
            // update use the clamped step.
            if (auto ok = clamp_force_parameter_step(bls, *delta); !ok) return ok;
            if (!bls.weights) return std::unexpected("missing weights");
            if (!bls.jacobian) return std::unexpected("missing jacobian");
            const double c_lin = linearized_cost(*bls.jacobian, *bls.weights, r, *delta);
            if (!std::isfinite(c_lin) || c_lin >= cost) {
                TARVELO_DEBUG(BLS_LOG_TARGET,
                              "{} iter={} trial={} wrms={:.6} trial_wrms={:.6} lambda={:.3e} |delta|={:.6e} "
                              "linear_reject",
                              label, bls.iteration_count, t, wrms, std::sqrt(c_lin / m), lambda, delta->norm());
                // stationary records that a trial produced a finite cost that simply failed to
                // improve, as distinct from trials that failed outright.
                if (std::isfinite(c_lin))
                    stationary = true;
                else
                    last_failure = "non-finite linear trial cost";
                lambda = std::min(10.0 * lambda, LAMBDA_MAX);
                continue;
            }
            auto candidate = updated_estimate(bls, *delta);
            if (!candidate) {
                reject(candidate.error());
                lambda = std::min(10.0 * lambda, LAMBDA_MAX);
                continue;
            }
            // Here only the linear model and the state check decide; lambda always drops tenfold
            // on acceptance.
            if (!bls.estimate_drag && !bls.estimate_srp) {
                // Without force parameters the linear model decides; one state check guards the domain.
                const bool finite = state_is_finite_at(*candidate, *bls.solve_epoch);
                TARVELO_DEBUG(BLS_LOG_TARGET,
                              "{} iter={} trial={} wrms={:.6} trial_wrms={:.6} lambda={:.3e} |delta|={:.6e} "
                              "state_finite={}",
                              label, bls.iteration_count, t, wrms, std::sqrt(c_lin / m), lambda, delta->norm(), finite);
                if (!finite) {
                    last_failure = "non-finite candidate state";
                    lambda = std::min(10.0 * lambda, LAMBDA_MAX);
                    continue;
                }
                bls.current_estimate = std::move(*candidate);
                lambda = std::max(lambda / 10.0, LAMBDA_MIN);
                accepted = true;
                continue;
            }
            auto c_act = trial_cost(bls, *candidate);
            if (!c_act) {
                reject(c_act.error());
                lambda = std::min(10.0 * lambda, LAMBDA_MAX);
                continue;
            }
            // Gain ratio of actual to predicted reduction: cost 100, c_lin 60, c_act 70 gives rho
            // 0.75, which is accepted with lambda unchanged because reducing it needs rho above
            // 0.75; rho at or below 0.25 is rejected.
            const double rho = cost - c_lin > 0.0 ? (cost - *c_act) / (cost - c_lin) : 0.0;
            TARVELO_DEBUG(BLS_LOG_TARGET,
                          "{} iter={} trial={} wrms={:.6} trial_wrms={:.6} actual_wrms={:.6} rho={:.4} "
                          "lambda={:.3e} |delta|={:.6e}",
                          label, bls.iteration_count, t, wrms, std::sqrt(c_lin / m), std::sqrt(*c_act / m), rho,
                          lambda, delta->norm());
            if (!std::isfinite(*c_act) || rho <= 0.25) {
                if (std::isfinite(*c_act))
                    stationary = true;
                else
                    last_failure = "non-finite actual trial cost";
                lambda = std::min(10.0 * lambda, LAMBDA_MAX);
                continue;
            }
            bls.current_estimate = std::move(*candidate);
            if (rho > 0.75) lambda = std::max(lambda / 10.0, LAMBDA_MIN);
            accepted = true;
        }
        if (accepted) continue;
        // If every trial was rejected but some gave a finite cost, the point is taken as a
        // minimum. It counts as converged on the gradient and wrms tests alone, without the
        // wrms-change test, and otherwise as Stalled.
        if (stationary) {
            bls.converged = rho_g <= GRADIENT_TOLERANCE && wrms <= CREDIBLE_WRMS;
            bls.termination_reason = bls.converged ? BLSTerminationReason::Converged : BLSTerminationReason::Stalled;
            if (main_loop)
                TARVELO_DEBUG(BLS_LOG_TARGET,
                              "bls iter={}: all LM trials rejected (wrms={:.6}, relative_gradient={:.3e}, reason={})",
                              bls.iteration_count, wrms, rho_g, to_string(*bls.termination_reason));
            break;
        }
        // Reaching here means no trial produced a finite cost, so the solve fails instead of
        // stalling.
        bls.termination_reason = BLSTerminationReason::DampingExhausted;
        bls.converged = false;
        return std::unexpected(fmt::format(
            "batch least squares exhausted Levenberg-Marquardt damping at iteration {}: all {} trials rejected "
            "(final lambda={:.3e}); last trial failed: {}",
            bls.iteration_count, TRIALS, lambda, last_failure.value_or("no evaluable trial")));
    }
    // When the phase limit ends the loop, converged and termination_reason are left as they were.
    return {};
}

}  // namespace tarvelo::estimation
