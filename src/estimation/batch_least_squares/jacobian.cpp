/*
 * Builds the measurement Jacobian for the current estimate in one of two ways. The analytic path
 * prepares ephemerides for the estimate and for copies perturbed in each force parameter, running
 * both in parallel. It then propagates the estimate to every normalised observation, chains each
 * observation's partials with the state partials back to the solve epoch for the first six
 * columns, and differences the force columns against that analytic prediction. The
 * finite-difference path perturbs every parameter, predicts each copy on the pool, and divides the
 * change from the cached baseline by the step. Both reuse the Jacobian storage when its shape
 * already matches and report one error collected from the parallel work.
 */
#include "estimation/batch_least_squares/jacobian.hpp"

#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "bodies/sensor/measurement_partials.hpp"
#include "estimation/batch_least_squares/measurement_layout.hpp"
#include "estimation/batch_least_squares/parameterisation.hpp"
#include "estimation/batch_least_squares/prediction.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "estimation/parallel_collect.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

using Index = Eigen::Index;

// Returns the recorded error with the lowest index; which tasks recorded one can depend on
// scheduling where a stop flag is used.
std::optional<std::string> first_error(const std::vector<std::optional<std::string>>& errors) {
    for (const auto& e : errors)
        if (e) return e;
    return std::nullopt;
}

// States of every normalised observation in time order.
std::expected<std::vector<elements::CartesianState>, std::string> observation_states(BatchLeastSquares& bls) {
    const auto& observations = *bls.normalized_observations;
    // Non-SGP4 estimates run serially on one copy; SGP4 estimates are split into chunks, each with
    // its own copy, so the chunks can run in parallel.
    if (!bls.current_estimate.sgp4) {
        // Numerical and PPT3 estimates advance monotonically on one copy.
        auto copy = bls.current_estimate;
        std::vector<elements::CartesianState> states;
        states.reserve(observations.size());
        for (const auto& o : observations) {
            auto s = copy.get_state_at_epoch(o.epoch(), frames::ReferenceFrame::TEME);
            if (!s) return std::unexpected(s.error().message());
            states.push_back(std::move(*s));
        }
        return states;
    }
    prewarm_xp_cache(bls.current_estimate, observations);
    const std::size_t n = observations.size();
    const std::size_t length = chunk_length(n);
    // The chunk count rounds up: 1000 observations at length 64 give 16 chunks, the last holding
    // 40.
    const std::size_t chunks = (n + length - 1) / length;
    using Chunk = std::vector<elements::CartesianState>;
    auto pieces = parallel_collect<Chunk>(chunks, [&](std::size_t c) -> std::expected<Chunk, std::string> {
        auto copy = bls.current_estimate;
        Chunk out;
        for (std::size_t i = c * length; i < std::min(n, (c + 1) * length); ++i) {
            auto s = copy.get_state_at_epoch(observations[i].epoch(), frames::ReferenceFrame::TEME);
            if (!s) return std::unexpected(s.error().message());
            out.push_back(std::move(*s));
        }
        return out;
    });
    if (!pieces) return std::unexpected(pieces.error());
    // Pieces are joined in chunk order, so states stay index-aligned with the normalised
    // observations that analytic_rows pairs them with.
    std::vector<elements::CartesianState> states;
    states.reserve(n);
    for (auto& piece : *pieces)
        for (auto& s : piece) states.push_back(std::move(s));
    return states;
}

// Predicted values and the s x 6 partials with respect to the elements at the solve epoch.
std::optional<std::string> analytic_rows(const bodies::Observation& observation,
                                         const elements::CartesianState& state, const double* measured,
                                         double* values, double* rows, std::size_t s,
                                         elements::KeplerianType output, const time::ModifiedJulianDate& solve_epoch) {
    // values and rows point into shared buffers at this observation's offset; each call writes
    // only its s values and 6s partials, so parallel calls never overlap.
    auto model = bodies::measurement_partials(observation, state, true);
    if (!model) return model.error().message();
    if (model->values.size() != s || !model->jacobian) return std::string("observation residual vector length mismatch");
    for (std::size_t k = 0; k < s; ++k) values[k] = model->values[k];
    // The right ascension is unwrapped toward the measured value, so the residual stays small
    // across the wrap.
    if (has_right_ascension(observation) && s > 0) values[0] = unwrap_toward(model->values[0], measured[0]);
    const auto dt = elapsed_seconds(solve_epoch, observation.epoch());
    if (!dt) return dt.error();
    const auto f = state_partials(state, elements::earth_mu_for_element_theory(output), *dt);
    if (!f) return f.error();
    // An s x 6 product of the observation's partials and the state partials to the solve epoch,
    // stored row-major with six entries per channel.
    const Eigen::MatrixXd partials = *model->jacobian * *f;
    for (std::size_t k = 0; k < s; ++k)
        for (Index c = 0; c < 6; ++c) rows[6 * k + static_cast<std::size_t>(c)] = partials(static_cast<Index>(k), c);
    return std::nullopt;
}

// Makes one perturbed copy per kind, in order, and stops at the first failure.
std::expected<std::vector<bodies::Satellite>, std::string> perturbed_estimates(const BatchLeastSquares& bls,
                                                                               const std::vector<int>& kinds) {
    std::vector<bodies::Satellite> out;
    for (const int kind : kinds) {
        auto p = perturbed_estimate(bls, kind);
        if (!p) return std::unexpected(p.error());
        out.push_back(std::move(*p));
    }
    return out;
}

// Ephemerides of the perturbed copies on the pool; the first failure stops the others.
std::optional<std::string> trial_ephemerides(elements::KeplerianType output,
                                             const std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>& span,
                                             std::vector<bodies::Satellite>& satellites) {
    // After a failure, tasks that have not yet started skip their work and report no error; tasks
    // already running finish.
    std::atomic<bool> stop{false};
    const auto errors = parallel::parallel_map<std::optional<std::string>>(satellites.size(), [&](std::size_t i) {
        if (stop.load()) return std::optional<std::string>();
        auto ok = ensure_trial_ephemeris(output, span.first, span.second, satellites[i]);
        if (ok) return std::optional<std::string>();
        stop.store(true);
        return std::optional<std::string>(ok.error());
    });
    return first_error(errors);
}

}  // namespace

std::expected<void, std::string> build_analytic_jacobian(BatchLeastSquares& bls) {
    if (auto ok = ensure_normalized_observations(bls); !ok) return ok;
    if (auto ok = ensure_measurement_cache(bls); !ok) return ok;
    const auto kinds = bls.parameter_kinds();
    const auto p = static_cast<Index>(kinds.size());
    if (!bls.measurements) return std::unexpected("missing measurement vector");
    const Index m = bls.measurements->size();
    // predicted is reset to zeros of length m when absent or mis-sized; the Jacobian is zeroed
    // either way so no stale column survives.
    if (!bls.predicted || bls.predicted->size() != m) bls.predicted = Eigen::VectorXd::Zero(m);
    if (!bls.jacobian || bls.jacobian->rows() != m || bls.jacobian->cols() != p)
        bls.jacobian = Eigen::MatrixXd::Zero(m, p);
    else
        bls.jacobian->setZero();
    if (!bls.solve_epoch) return std::unexpected("missing solve epoch");
    if (!bls.measurement_sizes) return std::unexpected("missing measurement sizes");
    if (!bls.measurement_offsets) return std::unexpected("missing measurement offsets");
    if (!bls.normalized_observations) return std::unexpected("normalized observations cache not initialized");

    // Requires at least six kinds: the first six are the element columns filled analytically, and
    // the rest are force parameters differenced below.
    const std::vector<int> force_kinds(kinds.begin() + 6, kinds.end());
    auto perturbed = perturbed_estimates(bls, force_kinds);
    if (!perturbed) return std::unexpected(perturbed.error());
    // Ephemerides are prepared only when the observations give an epoch span; an error on the
    // estimate itself is reported before one on a perturbed copy.
    if (const auto span = observation_epoch_bounds(*bls.observations)) {
        std::optional<std::string> own_error;
        std::optional<std::string> perturbed_error;
        parallel::parallel_invoke(
            [&] {
                auto ok = ensure_trial_ephemeris(bls.output_type, span->first, span->second, bls.current_estimate);
                if (!ok) own_error = ok.error();
            },
            [&] { perturbed_error = trial_ephemerides(bls.output_type, *span, *perturbed); });
        if (own_error) return std::unexpected(*own_error);
        if (perturbed_error) return std::unexpected(*perturbed_error);
    }
    auto states = observation_states(bls);
    if (!states) return std::unexpected(states.error());

    const auto& observations = *bls.normalized_observations;
    const auto& sizes = *bls.measurement_sizes;
    const auto& offsets = *bls.measurement_offsets;
    Eigen::VectorXd values = Eigen::VectorXd::Zero(m);
    // Six partials per channel: 120 channels give 720 doubles, with channel r at 6r to 6r+5,
    // copied into the first six columns below.
    std::vector<double> rows(static_cast<std::size_t>(6 * m), 0.0);
    const auto errors = parallel::parallel_map<std::optional<std::string>>(observations.size(), [&](std::size_t i) {
        return analytic_rows(observations[i], (*states)[i], bls.measurements->data() + offsets[i],
                             values.data() + offsets[i], rows.data() + 6 * offsets[i], sizes[i], bls.output_type,
                             *bls.solve_epoch);
    });
    if (auto e = first_error(errors)) return std::unexpected(*e);
    *bls.predicted = values;
    for (Index r = 0; r < m; ++r)
        for (Index c = 0; c < 6; ++c) (*bls.jacobian)(r, c) = rows[static_cast<std::size_t>(6 * r + c)];

    // Force columns difference against the analytic prediction just stored, with right-ascension
    // differences wrapped before dividing by the step h.
    if (p > 6) {
        const Eigen::VectorXd baseline = *bls.predicted;
        for (std::size_t k = 0; k < perturbed->size(); ++k) {
            auto& satellite = (*perturbed)[k];
            prewarm_xp_cache(satellite, observations);
            const double h = parameter_step(force_kinds[k], bls.current_estimate, bls.output_type);
            Eigen::VectorXd prediction = Eigen::VectorXd::Zero(m);
            if (auto ok = predict_in_chunks(bls, satellite, prediction); !ok) return ok;
            Eigen::VectorXd d = prediction - baseline;
            wrap_right_ascension_residuals(d, sizes, observations);
            bls.jacobian->col(6 + static_cast<Index>(k)) = d * (1.0 / h);
        }
    }
    return {};
}

// Every column, the element ones included, is differenced here; the row count is taken from the
// baseline prediction.
std::expected<void, std::string> build_finite_difference_jacobian(BatchLeastSquares& bls) {
    if (auto ok = ensure_normalized_observations(bls); !ok) return ok;
    const auto kinds = bls.parameter_kinds();
    const auto p = static_cast<Index>(kinds.size());
    const auto span = observation_epoch_bounds(*bls.observations);
    if (!bls.predicted) return std::unexpected("missing predicted baseline");
    const Eigen::VectorXd baseline = *bls.predicted;
    const Index m = baseline.size();
    if (bls.jacobian && bls.jacobian->rows() == m && bls.jacobian->cols() == p)
        bls.jacobian->setZero();
    else
        bls.jacobian = Eigen::MatrixXd::Zero(m, p);
    auto perturbed = perturbed_estimates(bls, kinds);
    if (!perturbed) return std::unexpected(perturbed.error());
    if (!bls.measurements) return std::unexpected("missing measurement vector");
    if (!bls.measurement_sizes) return std::unexpected("missing measurement sizes");
    if (!bls.measurement_offsets) return std::unexpected("missing measurement offsets");
    if (!bls.normalized_observations) return std::unexpected("normalized observations cache not initialized");

    const auto& observations = *bls.normalized_observations;
    const auto& sizes = *bls.measurement_sizes;
    const auto& offsets = *bls.measurement_offsets;
    // Each task writes only its own column, so the columns need no locking and are copied into the
    // Jacobian in parameter order at the end.
    std::vector<Eigen::VectorXd> columns(kinds.size(), Eigen::VectorXd::Zero(m));
    std::atomic<bool> stop{false};
    const auto errors = parallel::parallel_map<std::optional<std::string>>(kinds.size(), [&](std::size_t j) {
        if (stop.load()) return std::optional<std::string>();
        auto& satellite = (*perturbed)[j];
        const double h = parameter_step(kinds[j], bls.current_estimate, bls.output_type);
        auto fail = [&](std::string text) {
            stop.store(true);
            return std::optional<std::string>(std::move(text));
        };
        if (span)
            if (auto ok = ensure_trial_ephemeris(bls.output_type, span->first, span->second, satellite); !ok)
                return fail(ok.error());
        auto& column = columns[j];
        for (std::size_t i = 0; i < observations.size(); ++i) {
            const auto o = offsets[i];
            // The perturbed prediction is written into the column first, then turned in place into
            // the difference quotient (prediction − baseline) / h.
            auto ok = predicted_measurement_row(observations[i], satellite, {bls.measurements->data() + o, sizes[i]},
                                                {column.data() + o, sizes[i]});
            if (!ok) return fail(ok.error());
            for (std::size_t k = o; k < o + sizes[i]; ++k)
                column[static_cast<Index>(k)] = (column[static_cast<Index>(k)] - baseline[static_cast<Index>(k)]) * (1.0 / h);
        }
        return std::optional<std::string>();
    });
    if (auto e = first_error(errors)) return std::unexpected(*e);
    for (Index j = 0; j < p; ++j) bls.jacobian->col(j) = columns[static_cast<std::size_t>(j)];
    return {};
}

}  // namespace tarvelo::estimation
