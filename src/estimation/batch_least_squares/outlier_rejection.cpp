/*
 * Scores residuals robustly and removes outlying observations from the fit. flag_outliers resets
 * the weights to their original values, then gives each observation the largest median/MAD z-score
 * across its residual channels. It flags with hysteresis and zeroes the weights of flagged
 * observations in the flat, time-ordered weight vector, so the measurement cache must already
 * exist. run_outlier_rejection alternates flagging and re-solving until the flags stop changing,
 * repeat an earlier pattern, or reach 20 passes, and keeps the fit with the lowest weighted RMS to
 * restore in the last two cases.
 */
#include "estimation/batch_least_squares/outlier_rejection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "common/log.hpp"
#include "estimation/batch_least_squares/iteration.hpp"

namespace tarvelo::estimation {
namespace {

// Normal-consistent MAD scale, 1 / Φ⁻¹(3/4).
constexpr double MAD_SCALE = 1.482602218505602;
// A new outlier needs a score above 10, but one already flagged stays flagged down to 3. The gap
// keeps a borderline observation from switching state on every pass.
constexpr double REJECT_Z = 10.0;
constexpr double RETAIN_Z = 3.0;
constexpr int MAX_RESOLVES = 19;

using Channel = std::optional<double> bodies::ObservationResidual::*;
// Each channel is scored against its own median and spread, so channels in different units are
// never mixed.
constexpr std::array<Channel, 9> CHANNELS{
    &bodies::ObservationResidual::right_ascension,      &bodies::ObservationResidual::declination,
    &bodies::ObservationResidual::range,                &bodies::ObservationResidual::range_rate,
    &bodies::ObservationResidual::right_ascension_rate, &bodies::ObservationResidual::declination_rate,
    &bodies::ObservationResidual::tdoa,                 &bodies::ObservationResidual::fdoa,
    &bodies::ObservationResidual::cross_line_of_sight,
};

double median(std::vector<double> v) {
    // The comparator puts NaNs after every number, so they land at the top end of the sort.
    std::sort(v.begin(), v.end(), [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    const std::size_t n = v.size();
    // Example: {1, 2, 3, 100} has median 2.5.
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct BestFit {
    // The largest double as the start means any real weighted RMS counts as better. It stays at
    // this value if the first take had none.
    double wrms = std::numeric_limits<double>::max();
    bodies::Satellite estimate;
    std::vector<bool> rejected;
    std::optional<Eigen::VectorXd> weights;
    std::optional<Eigen::MatrixXd> normal_matrix;

    void take(const BatchLeastSquares& bls) {
        if (bls.weighted_rms) wrms = *bls.weighted_rms;
        estimate = bls.current_estimate;
        rejected = bls.rejected;
        weights = bls.weights;
        normal_matrix = bls.normal_matrix;
    }
    void restore(BatchLeastSquares& bls) const {
        bls.current_estimate = estimate;
        bls.rejected = rejected;
        bls.weights = weights;
        bls.normal_matrix = normal_matrix;
        bls.weighted_rms = wrms;
        // A restored fit is reported as unconverged and stalled, whatever its own loop ended with.
        bls.converged = false;
        bls.termination_reason = BLSTerminationReason::Stalled;
    }
};

}  // namespace

std::expected<void, std::string> flag_outliers(BatchLeastSquares& bls) {
    // The first call saves the solver's weights. Every later call restarts from them, so an
    // observation that is no longer flagged gets its weight back.
    if (!bls.original_weights) {
        if (!bls.weights) return std::unexpected("missing original weights");
        bls.original_weights = bls.weights;
    }
    if (!bls.weights) return std::unexpected("missing cached weights");
    *bls.weights = *bls.original_weights;
    auto residuals = bls.residuals();
    if (!residuals) return std::unexpected(residuals.error());
    const std::size_t n = residuals->size();
    std::vector<bool> old = bls.rejected;
    // Padding covers the first pass, when nothing has been flagged yet.
    old.resize(n, false);

    // Flagged observations are scored too: a rejected one keeps its own residual.
    std::vector<double> score(n, 0.0);
    for (const auto channel : CHANNELS) {
        std::vector<std::size_t> index;
        std::vector<double> values;
        for (std::size_t i = 0; i < n; ++i)
            if (const auto& v = (*residuals)[i].*channel) {
                index.push_back(i);
                values.push_back(*v);
            }
        if (values.size() < 2) continue;
        const double m = median(values);
        std::vector<double> deviations;
        for (const double v : values) deviations.push_back(std::abs(v - m));
        // Example: {1, 2, 3, 100} has median 2.5 and deviations {1.5, 0.5, 0.5, 97.5}, whose
        // median is 1.0, so s ≈ 1.483. Then 100 scores about 65.8 and is flagged, while 1 scores
        // about 1.01.
        const double s = MAD_SCALE * median(deviations);
        if (!(s > 0.0)) continue;  // mostly equal values, or NaN: nothing to score against
        for (std::size_t k = 0; k < values.size(); ++k)
            score[index[k]] = std::max(score[index[k]], std::abs(values[k] - m) / s);
    }
    std::size_t flagged = 0;
    bls.rejected.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        bls.rejected[i] = old[i] ? score[i] >= RETAIN_Z : score[i] > REJECT_Z;
        if (bls.rejected[i]) ++flagged;
    }
    if (!bls.measurement_sizes) return std::unexpected("missing cached measurement sizes");
    if (!bls.measurement_offsets) return std::unexpected("missing cached measurement offsets");
    std::vector<std::size_t> position(bls.time_order.size());
    // Flags are indexed by input order, but weights follow time order. Example: time_order {2, 0,
    // 1} gives position[2] = 0, position[0] = 1 and position[1] = 2.
    for (std::size_t k = 0; k < bls.time_order.size(); ++k) position[bls.time_order[k]] = k;
    if (!bls.weights) return std::unexpected("missing cached weights");
    for (std::size_t i = 0; i < n; ++i) {
        if (!bls.rejected[i]) continue;
        const std::size_t k = position[i];
        bls.weights->segment(static_cast<Eigen::Index>((*bls.measurement_offsets)[k]),
                             static_cast<Eigen::Index>((*bls.measurement_sizes)[k]))
            .setZero();
    }
    if (flagged > 0)
        TARVELO_DEBUG(BLS_LOG_TARGET, "bls iter={}: rejected {}/{} observations", bls.iteration_count, flagged, n);
    return {};
}

std::expected<void, std::string> run_outlier_rejection(BatchLeastSquares& bls) {
    BestFit best;
    best.take(bls);
    std::vector<std::vector<bool>> history;
    for (int pass = 0;;) {
        history.push_back(bls.rejected);
        if (auto ok = flag_outliers(bls); !ok) return ok;
        // Unchanged flags mean the current solution is final and is kept as it is.
        if (bls.rejected == history.back()) return {};
        // History holds every earlier pattern. Since the pattern just checked differs from the
        // last one, a match here means the flags are cycling.
        if (std::find(history.begin(), history.end(), bls.rejected) != history.end()) {
            TARVELO_DEBUG(BLS_LOG_TARGET, "bls: rejection oscillation detected at cycle {}; restoring best solution "
                                          "(wrms={:.6})", pass, best.wrms);
            best.restore(bls);
            return {};
        }
        // The counter allows 20 re-solves before the best fit is restored.
        if (++pass > MAX_RESOLVES) {
            TARVELO_DEBUG(BLS_LOG_TARGET, "bls: max rejection cycles ({}) reached; restoring best solution (wrms={:.6})",
                          MAX_RESOLVES + 1, best.wrms);
            best.restore(bls);
            return {};
        }
        // These are cleared so the re-solve sets convergence and weighted RMS afresh.
        bls.converged = false;
        bls.termination_reason.reset();
        bls.weighted_rms.reset();
        if (auto ok = run_iteration_loop(bls, "bls reject-resolve"); !ok) return ok;
        // A loop that stops without converging and without a reason is recorded as having hit the
        // iteration limit.
        if (!bls.converged && !bls.termination_reason) bls.termination_reason = BLSTerminationReason::IterationLimit;
        // Only a strictly lower weighted RMS replaces the best fit, so on a tie the earlier fit is
        // kept.
        if (bls.weighted_rms && *bls.weighted_rms < best.wrms) best.take(bls);
    }
}

}  // namespace tarvelo::estimation
