/*
 * Runs the Rauch-Tung-Striebel backward pass. rts_step combines one record's filtered state with
 * the next record's predicted state, its stored cross-covariance and the next smoothed state.
 * rts_smooth chains rts_step from the newest record back to `first`.
 */
#include "estimation/filters/rts_smoother.hpp"

#include "estimation/filters/covariance_repair.hpp"
#include "estimation/filters/filter_state_vector.hpp"

namespace tarvelo::estimation {

std::optional<FilterState> rts_step(const FilterStepResult& record, const FilterStepResult& next,
                                    const FilterState& smoothed_next) {
    const auto& predicted = next.pre_fit_state;
    const auto l = cholesky_with_eigen_floor(predicted.covariance);
    if (!l) return std::nullopt;
    // The gain G = C·P̄⁻¹ comes from two triangular solves on the Cholesky factor, without forming
    // an inverse.
    const Eigen::MatrixXd z = l->triangularView<Eigen::Lower>().solve(next.cross_covariance.transpose());
    const Eigen::MatrixXd gain = l->transpose().triangularView<Eigen::Upper>().solve(z).transpose();
    Eigen::VectorXd delta = smoothed_next.state_vector - predicted.state_vector;
    // Index 5 is the mean longitude. Wrapping keeps a crossing of 0/2π a small difference instead
    // of one near 2π.
    delta[5] = wrap_signed_angle(delta[5]);
    const auto& filtered = record.post_fit_state;
    return FilterState{filtered.epoch, equinoctial_add_delta(filtered.state_vector, gain * delta),
                       filtered.covariance +
                           gain * (smoothed_next.covariance - predicted.covariance) * gain.transpose()};
}

std::optional<std::vector<FilterState>> rts_smooth(const std::vector<FilterStepResult>& steps, std::size_t first) {
    // An empty record list or an out-of-range `first` gives an empty vector, not nullopt.
    if (steps.empty() || first >= steps.size()) return std::vector<FilterState>{};
    std::vector<FilterState> smoothed(steps.size() - first);
    // The newest record has no later data, so its filtered state is its smoothed state.
    smoothed.back() = steps.back().post_fit_state;
    // k runs from N−2 down to first; for N = 5 and first = 2 it takes 3, then 2. Slots are indexed
    // k − first.
    for (std::size_t k = steps.size() - 1; k-- > first;) {
        auto s = rts_step(steps[k], steps[k + 1], smoothed[k + 1 - first]);
        if (!s) return std::nullopt;
        smoothed[k - first] = std::move(*s);
    }
    return smoothed;
}

}  // namespace tarvelo::estimation
