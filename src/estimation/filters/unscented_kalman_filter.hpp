#pragma once
// The unscented Kalman filter over equinoctial elements: the sigma-point cloud of the scaled
// unscented transform is pushed through the seed satellite's own propagation and the
// observation model, and every moment it forms is certified to still be a covariance.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/sensor/observation_residual.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "estimation/filters/shared_memo.hpp"
#include "estimation/filters/sigma_points.hpp"

namespace tarvelo::estimation {

// Messages name a state element by these labels ("semi-major axis `a`", ...).
[[nodiscard]] const char* equinoctial_element_label(Eigen::Index index);

// One equinoctial state from t0 to t1 through a copy of the seed satellite (Cartesian TEME in
// between); parameter elements ride along unchanged.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> propagate_equinoctial_state(
    const KalmanFilterCore& core, const Eigen::VectorXd& x, const time::ModifiedJulianDate& t0,
    const time::ModifiedJulianDate& t1);

// Q of |dt| times process_noise_scale in elements: a diagonal model as it stands, a zero coupled
// one as it stands, otherwise mapped from inertial TEME at the e/i-regularised orbit of x̄.
[[nodiscard]] std::expected<Eigen::MatrixXd, std::string> equinoctial_process_noise(
    const KalmanFilterCore& core, const Eigen::VectorXd& mean, const time::ModifiedJulianDate& t1, double dt);

// Prior points moved to the fully propagated mean x̄p by the first-order two-body transition:
// only L moves, by wrap(δL) - 1.5·n·dt/a·δa.
[[nodiscard]] std::vector<Eigen::VectorXd> map_sigma_points_two_body(const std::vector<Eigen::VectorXd>& prior_points,
                                                                     const Eigen::VectorXd& prior_mean,
                                                                     const Eigen::VectorXd& propagated_mean, double dt);

// Refuses a variance below -1e-9 of its accumulation scale and an L sigma past π.
[[nodiscard]] std::expected<void, std::string> certify_predicted_covariance(const Eigen::MatrixXd& p,
                                                                            const Eigen::VectorXd& scale,
                                                                            const time::ModifiedJulianDate& epoch);

// The moments of a propagated cloud: the weighted mean (L a circular mean about point 0), the
// covariance Σ Wc·d·dᵀ about it (no process noise), the cross-covariance Σ Wc·e·dᵀ with the prior
// deviations e, and Σ |Wc|·d² per element, the scale the certification measures against.
struct CloudMoments {
    Eigen::VectorXd mean;
    Eigen::MatrixXd covariance;
    Eigen::MatrixXd cross_covariance;
    Eigen::VectorXd scale;
};
[[nodiscard]] CloudMoments unscented_moments(const SigmaPointSet& prior, const Eigen::VectorXd& prior_mean,
                                             const std::vector<Eigen::VectorXd>& points);

// The update of `predicted` from its sigma points and their measurement images Y_j, the measured
// values z and the noise R; `angle_first` makes channel 0 an angle (circular mean, wrapped
// differences). Gate, Huber weighting and the posterior checks as the filter applies them; the
// observation id is left empty. The filter's update evaluates the model and calls this.
[[nodiscard]] std::expected<FilterStepResult, std::string> unscented_update(
    const FilterState& predicted, const SigmaPointSet& sigma, const std::vector<Eigen::VectorXd>& images,
    const Eigen::VectorXd& measured, const Eigen::MatrixXd& r, bool angle_first, std::optional<double> gate,
    std::optional<double> huber);

// Below this step the cloud is mapped around one propagated mean instead of propagated point
// by point.
inline constexpr double SIGMA_POINT_PROPAGATION_STEP = 120.0;  // s

// The last fixed-lag estimate, keyed by the step count and lag it was made for.
struct FixedLagEstimate {
    bodies::Satellite estimate;
    FilterState state;
    std::size_t step_count = 0;
    double lag_seconds = 0.0;
};
using FixedLagCache = SharedMemo<FixedLagEstimate>;

struct UnscentedKalmanFilter {
    KalmanFilterCore core;
    SigmaPointParameters sigma_point_parameters;
    FixedLagCache smoothing_cache;

    [[nodiscard]] static std::expected<UnscentedKalmanFilter, std::string> create(
        std::vector<bodies::Observation> observations, const bodies::Satellite& a_priori);

    [[nodiscard]] std::expected<Prediction, std::string> predict(const FilterState& prior,
                                                                 const time::ModifiedJulianDate& target) const;
    [[nodiscard]] std::expected<FilterStepResult, std::string> update(const FilterState& predicted,
                                                                      const bodies::Observation& observation) const;
    [[nodiscard]] std::expected<bool, std::string> step(const bodies::Observation& observation);
    // The observation in TEME through one step; stored when the step succeeds.
    [[nodiscard]] std::expected<bool, std::string> process_observation(const bodies::Observation& observation);
    [[nodiscard]] std::expected<FilterResult, std::string> solve();

    // A copy of the seed satellite flying `state`, with its covariance in inertial TEME.
    [[nodiscard]] std::expected<bodies::Satellite, std::string> filtered_estimate(const FilterState& state) const;
    // Smoothed states of every record, in time order.
    [[nodiscard]] std::expected<std::vector<FilterState>, std::string> smooth() const;
    // The fixed-lag estimate: the state smoothed at the latest epoch minus smoothing_lag, carried
    // to the latest epoch; the forward estimate when the lag is off or the arc has one record.
    // An arc shorter than the lag anchors at its first record and is predicted across in one
    // step: the covariance then holds the whole arc's process noise and, where the force model
    // differs from the truth, the mean drifts with the model over the arc. A lag of zero reports
    // the forward estimate, as consistent as the extended filter's.
    [[nodiscard]] std::expected<FixedLagCache::Entry, std::string> fixed_lag_estimate() const;
    [[nodiscard]] std::expected<bodies::Satellite, std::string> current_estimate() const;
    // Residuals of the stored observations against the smoothed state of their own step.
    [[nodiscard]] std::expected<std::vector<bodies::ObservationResidual>, std::string> smoothed_residuals() const;
    // A copy primed with the past observations within smoothing_lag before the seed epoch
    // (both ends included), processed in epoch order; one that fails is skipped.
    [[nodiscard]] UnscentedKalmanFilter with_a_priori_observations(const std::vector<bodies::Observation>& past) const;
    void invalidate_smoothing_cache() { smoothing_cache.set(std::nullopt); }
    // Every sigma point from t0 to t1 on the worker pool, in point order; the first failure
    // recorded stops the rest.
    [[nodiscard]] std::expected<std::vector<Eigen::VectorXd>, std::string> propagate_sigma_points(
        const std::vector<Eigen::VectorXd>& points, const time::ModifiedJulianDate& t0,
        const time::ModifiedJulianDate& t1) const;
};

}  // namespace tarvelo::estimation
