/*
 * Predicts the measurement vector for a candidate estimate and scores it. predict_measurements
 * first ensures the normalised observations and the measurement layout, then sizes bls.predicted.
 * For Osculating output it builds a numerical ephemeris over the observation span and evaluates it
 * in time order; otherwise it splits the observations into chunks on the thread pool, and each
 * chunk writes disjoint offset slices. trial_cost turns the prediction into the weighted sum of
 * squared residuals. install_shared_force_table gives the estimate's integrator a force table
 * reaching back from a reference epoch past the first observation.
 */
#include "estimation/batch_least_squares/prediction.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "bodies/satellite/numerical_cache.hpp"
#include "bodies/sensor/measurement_partials.hpp"
#include "estimation/batch_least_squares/measurement_layout.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "parallel/pool.hpp"
#include "propagation/integrator/force_table.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"

namespace tarvelo::estimation {
namespace {

// 9.2233720368547758e18 is 2^63, the int64 range limit: values beyond it saturate and NaN becomes
// 0. Without this, llround would have no representable result.
std::int64_t saturating_round(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(x);
}

}  // namespace

std::expected<void, std::string> predicted_measurement_row(const bodies::Observation& observation,
                                                           bodies::Satellite& satellite,
                                                           std::span<const double> measured,
                                                           std::span<double> output) {
    auto state = satellite.get_state_at_epoch(observation.epoch(), frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    auto prediction = bodies::measurement_partials(observation, *state, false);
    if (!prediction) return std::unexpected(prediction.error().message());
    const auto& values = prediction->values;
    // The sensor's prediction, the measured slice and the output slice must all have the same
    // length, so the row stays aligned with the measurement layout.
    if (values.size() != measured.size()) return std::unexpected("observation residual vector length mismatch");
    if (measured.size() != output.size()) return std::unexpected("predicted output buffer length mismatch");
    for (std::size_t k = 0; k < values.size(); ++k) output[k] = values[k];
    // Only slot 0 is adjusted, so right ascension is expected first in the row; the residual is
    // then formed against a prediction on the measured value's branch.
    if (has_right_ascension(observation) && !values.empty()) output[0] = unwrap_toward(values[0], measured[0]);
    return {};
}

// Ceiling of n over the worker count, at least 1. Example: n = 10 with 4 workers gives 3, and then
// 4 chunks; n = 0 gives length 1 and no chunks.
std::size_t chunk_length(std::size_t n) {
    const std::size_t workers = std::max<std::size_t>(parallel::get_thread_count(), 1);
    return std::max<std::size_t>((n + workers - 1) / workers, 1);
}

std::expected<void, std::string> predict_in_chunks(const BatchLeastSquares& bls, const bodies::Satellite& satellite,
                                                   Eigen::VectorXd& output) {
    if (!bls.normalized_observations) return std::unexpected("normalized observations cache not initialized");
    if (!bls.measurements || !bls.measurement_sizes || !bls.measurement_offsets)
        return std::unexpected("missing measurement vector");
    const auto& observations = *bls.normalized_observations;
    const auto& sizes = *bls.measurement_sizes;
    const auto& offsets = *bls.measurement_offsets;
    const auto& measured = *bls.measurements;
    const std::size_t n = observations.size();
    const std::size_t length = chunk_length(n);
    const std::size_t chunks = (n + length - 1) / length;
    // Each chunk writes only the entries of its own observations.
    const auto errors = parallel::parallel_map<std::optional<std::string>>(chunks, [&](std::size_t c) {
        // Each chunk propagates its own copy, so the threads never share one satellite's mutable
        // state; within a chunk, the copy is reused in time order.
        auto copy = satellite;
        for (std::size_t i = c * length; i < std::min(n, (c + 1) * length); ++i) {
            const auto o = static_cast<Eigen::Index>(offsets[i]);
            const auto s = static_cast<Eigen::Index>(sizes[i]);
            // The layout is checked against both vectors before any raw pointer is formed.
            if (o + s > measured.size() || o + s > output.size())
                return std::optional<std::string>("observation slice exceeds the measurement layout");
            auto ok = predicted_measurement_row(observations[i], copy, {measured.data() + o, sizes[i]},
                                                {output.data() + o, sizes[i]});
            if (!ok) return std::optional<std::string>(ok.error());
        }
        return std::optional<std::string>();
    });
    // The first failing chunk in chunk order sets the error, even though all chunks have already
    // run.
    for (const auto& e : errors)
        if (e) return std::unexpected(*e);
    return {};
}

std::expected<void, std::string> predict_measurements(BatchLeastSquares& bls, const bodies::Satellite& candidate) {
    if (auto ok = ensure_normalized_observations(bls); !ok) return ok;
    if (auto ok = ensure_measurement_cache(bls); !ok) return ok;
    const auto span = observation_epoch_bounds(*bls.observations);
    if (!bls.measurements) return std::unexpected("missing measurement vector");
    if (!bls.measurement_sizes) return std::unexpected("missing measurement sizes");
    const auto m = bls.measurements->size();
    // Reallocated only when the layout size changes; otherwise every slice is overwritten in
    // place.
    if (!bls.predicted || bls.predicted->size() != m) bls.predicted = Eigen::VectorXd::Zero(m);
    if (!bls.normalized_observations) return std::unexpected("normalized observations cache not initialized");
    if (!bls.measurement_offsets) return std::unexpected("missing measurement offsets");

    // The copy keeps the caller's candidate unchanged by ephemeris building and cache growth.
    auto copy = candidate;
    if (span)
        if (auto ok = ensure_trial_ephemeris(bls.output_type, span->first, span->second, copy); !ok) return ok;
    if (copy.ephemeris) {
        // An interpolated ephemeris is cheap: one copy, in time order, no chunk copies.
        const auto& observations = *bls.normalized_observations;
        for (std::size_t i = 0; i < observations.size(); ++i) {
            const auto o = (*bls.measurement_offsets)[i];
            const auto s = (*bls.measurement_sizes)[i];
            auto ok = predicted_measurement_row(observations[i], copy, {bls.measurements->data() + o, s},
                                                {bls.predicted->data() + o, s});
            if (!ok) return ok;
        }
        return {};
    }
    // Evaluated on this copy before predict_in_chunks copies it per chunk.
    prewarm_xp_cache(copy, *bls.normalized_observations);
    return predict_in_chunks(bls, copy, *bls.predicted);
}

std::expected<void, std::string> ensure_trial_ephemeris(elements::KeplerianType output,
                                                        const time::ModifiedJulianDate& first,
                                                        const time::ModifiedJulianDate& last,
                                                        bodies::Satellite& satellite) {
    // Mean-element outputs are evaluated analytically, so only Osculating needs a numerical
    // ephemeris.
    if (output != elements::KeplerianType::Osculating) return {};
    return bodies::ensure_numerical_ephemeris(satellite, first, last);
}

void prewarm_xp_cache(bodies::Satellite& satellite, const std::vector<bodies::Observation>& observations) {
    if (!satellite.sgp4 || !satellite.sgp4->is_xp() || !satellite.tle) return;
    const auto set_epoch = satellite.tle->epoch.to_system(time::TimeSystem::UTC);
    if (!set_epoch) return;
    double kept = 0.0;
    const bodies::Observation* farthest = nullptr;
    // Finds the observation farthest from the set epoch on either side. Observations that cannot
    // be converted to UTC are skipped; if none is away from the epoch, kept stays 0 and nothing is
    // evaluated.
    for (const auto& o : observations) {
        const auto utc = o.epoch().to_system(time::TimeSystem::UTC);
        if (!utc) continue;
        const auto span = utc->sub(*set_epoch);
        if (!span) continue;
        const double minutes = span->in_seconds() / 60.0;
        if (std::abs(minutes) > std::abs(kept)) {
            kept = minutes;
            farthest = &o;
        }
    }
    // The state itself is not needed: evaluating it extends the integration cache.
    if (kept != 0.0 && farthest) (void)satellite.sgp4->get_state_at_epoch(farthest->epoch());
}

std::expected<double, std::string> trial_cost(BatchLeastSquares& bls, bodies::Satellite& candidate) {
    // This works on the caller's candidate itself, so the candidate keeps the ephemeris it gains
    // here.
    if (const auto span = observation_epoch_bounds(*bls.observations))
        if (auto ok = ensure_trial_ephemeris(bls.output_type, span->first, span->second, candidate); !ok)
            return std::unexpected(ok.error());
    if (auto ok = predict_measurements(bls, candidate); !ok) return std::unexpected(ok.error());
    if (!bls.measurements) return std::unexpected("missing measurements");
    if (!bls.predicted) return std::unexpected("missing predicted");
    if (!bls.weights) return std::unexpected("missing weights");
    if (!bls.measurement_sizes) return std::unexpected("missing sizes");
    if (!bls.normalized_observations) return std::unexpected("normalized observations cache not initialized");
    // Rejected observations carry weight 0 and so add nothing to the cost.
    Eigen::VectorXd r = *bls.measurements - *bls.predicted;
    // Right-ascension residuals are wrapped before squaring.
    wrap_right_ascension_residuals(r, *bls.measurement_sizes, *bls.normalized_observations);
    return (bls.weights->array() * r.array().square()).sum();
}

std::expected<void, std::string> install_shared_force_table(BatchLeastSquares& bls,
                                                            const time::ModifiedJulianDate& reference) {
    const auto& estimate = bls.current_estimate;
    if (!estimate.cartesian_state) return std::unexpected("osculating current_estimate missing cartesian_state");
    if (!estimate.cartesian_state->velocity) return std::unexpected("osculating current_estimate missing velocity");
    const double h = propagation::gauss_jackson8_step_size(estimate.cartesian_state->position.to_eigen(),
                                                           estimate.cartesian_state->velocity->to_eigen(),
                                                           std::abs(estimate.integrator.settings().step_size));
    // A step that is not positive and finite means no table, not an error.
    if (!(h > 0.0) || !std::isfinite(h)) return {};
    const auto bounds = observation_epoch_bounds(*bls.observations);
    if (!bounds) return std::unexpected("no observations to bound cache span");
    // The table is an optimisation: epochs the time tables cannot bridge simply go without it.
    const auto s = elapsed_seconds(bounds->first, reference);
    // A first observation after the reference, or a gap the time tables cannot express, also
    // leaves the integrator without a table.
    if (!s || *s < 0.0 || !std::isfinite(*s)) return {};
    // Whole steps back to the first observation, plus 8 steps of margin unless that would
    // overflow. Example: s = 3600 and h = 60 give 60 + 8 = 68 steps, so back_ns = 68 × 60e9 =
    // 4.08e12.
    const std::int64_t steps = saturating_round(std::ceil(*s / h));
    const std::int64_t k = steps > std::numeric_limits<std::int64_t>::max() - 8 ? steps : steps + 8;
    const std::int64_t h_ns = saturating_round(h * 1e9);
    std::int64_t back_ns = 0;
    // Checked multiplication, because k and h_ns are each saturated and their product can still
    // exceed int64.
    if (__builtin_mul_overflow(k, h_ns, &back_ns)) return std::unexpected("shared cache span overflowed i64 nanoseconds");
    // The table runs from k steps before the reference to one step after it.
    auto table = propagation::precompute_force_tables(reference.add_nanoseconds(-back_ns),
                                                      reference.add_nanoseconds(h_ns), h);
    if (!table) return std::unexpected(table.error().message());
    bls.current_estimate.integrator.set_force_table(*table);
    return {};
}

}  // namespace tarvelo::estimation
