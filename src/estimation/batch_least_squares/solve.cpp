// The solve driver: seed, caches, the iteration loop, then outlier rejection and the fit-span
// check; the manoeuvre search replaces all of it when enabled.
#include <cstdint>

#include "common/log.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/batch_least_squares/iteration.hpp"
#include "estimation/batch_least_squares/maneuver_search.hpp"
#include "estimation/batch_least_squares/measurement_layout.hpp"
#include "estimation/batch_least_squares/orbit_determination_report.hpp"
#include "estimation/batch_least_squares/outlier_rejection.hpp"
#include "estimation/batch_least_squares/prediction.hpp"
#include "estimation/batch_least_squares/seed_estimate.hpp"
#include "estimation/filters/kalman_common.hpp"

namespace tarvelo::estimation {
namespace {

// The latest epoch compared as stored; the later of equal epochs in the caller's order.
time::ModifiedJulianDate latest_epoch(const std::vector<bodies::Observation>& observations) {
    // front() needs a non-empty list, which solve checks before calling; !(o < latest) lets a
    // later equal epoch replace the earlier one.
    auto latest = observations.front().epoch();
    for (const auto& o : observations)
        if (!(o.epoch() < latest)) latest = o.epoch();
    return latest;
}

// Only observations not rejected count. Example: survivors spanning 3600 s against a 7200 s
// minimum fail, with both numbers in the message.
std::expected<void, std::string> check_fit_span(const BatchLeastSquares& bls) {
    std::vector<bodies::Observation> active;
    for (std::size_t i = 0; i < bls.observations->size(); ++i)
        if (!bls.is_rejected(i)) active.push_back((*bls.observations)[i]);
    const auto bounds = observation_epoch_bounds(active);
    if (!bounds) return std::unexpected("observation rejection left no active observations");
    const auto span = elapsed_seconds(bounds->first, bounds->second);
    if (!span) return std::unexpected(span.error());
    const double minimum = bls.minimum_fit_span->in_seconds();
    if (minimum > *span)
        return std::unexpected(
            fmt::format("observation rejection left a fit span of {:.1f}s, need at least {:.1f}s", *span, minimum));
    return {};
}

}  // namespace

// continue_previous keeps the iteration state, caches and estimate of the previous call; iterate
// uses it to step one iteration at a time.
std::expected<void, std::string> BatchLeastSquares::solve(bool continue_previous) {
    if (observations->empty()) return std::unexpected("batch least squares requires at least one observation");
    TARVELO_INFO(BLS_LOG_TARGET, "Starting BLS solve for satellite {} with {} observations", a_priori.id,
                 observations->size());
    // The manoeuvre search returns before any reset, so none of the fields below are touched on
    // that path.
    if (estimate_maneuver) return run_maneuver_search(*this);
    if (!continue_previous) {
        iteration_count = 0;
        converged = false;
        termination_reason.reset();
        weighted_rms.reset();
        stepping = false;
        rejected.clear();
        weights.reset();
        measurements.reset();
        measurement_sizes.reset();
        measurement_offsets.reset();
        normalized_observations.reset();
        original_weights.reset();
    }
    // The epoch and seed are recomputed even when continuing; the seed is then discarded, but a
    // propagation failure still ends the call.
    solve_epoch = latest_epoch(*observations);
    auto seed = seed_estimate(*this, *solve_epoch);
    if (!seed) return std::unexpected(seed.error());
    if (!continue_previous) {
        current_estimate = std::move(*seed);
        // The a priori's covariance describes another epoch and no observation: until the fit
        // gives the estimate its own, it has none.
        current_estimate.covariance.reset();
    }
    // Normalised observations are built before the measurement cache, and only Osculating output
    // installs the force table keyed to the solve epoch.
    if (auto ok = ensure_normalized_observations(*this); !ok) return ok;
    if (auto ok = ensure_measurement_cache(*this); !ok) return ok;
    if (output_type == elements::KeplerianType::Osculating)
        if (auto ok = install_shared_force_table(*this, *solve_epoch); !ok) return ok;

    if (auto ok = run_iteration_loop(*this, "bls"); !ok) return ok;
    // A loop that stopped without converging or naming a reason is recorded as hitting the
    // iteration limit.
    if (!converged && !termination_reason) termination_reason = BLSTerminationReason::IterationLimit;
    if (reject_bad_observations)
        if (auto ok = run_outlier_rejection(*this); !ok) return ok;
    // Covariance is attached after outlier rejection, over the observations left; the span check
    // comes last and can fail a fit that converged.
    attach_post_fit_covariance(*this);
    if (minimum_fit_span)
        if (auto ok = check_fit_span(*this); !ok) return ok;
    if (log::enabled(log::Level::Info)) log_od_report_quality(*this);
    return {};
}

std::expected<void, std::string> BatchLeastSquares::iterate() {
    TARVELO_INFO(BLS_LOG_TARGET, "Starting BLS single iteration for satellite {} (current iter={})", a_priori.id,
                 iteration_count);
    // max_iterations is restored whether or not solve succeeds. stepping starts false so the first
    // call resets, and only a successful step sets it so later calls continue.
    const auto saved = max_iterations;
    max_iterations = 1;
    auto result = solve(stepping);
    max_iterations = saved;
    if (result) stepping = true;
    return result;
}

}  // namespace tarvelo::estimation
