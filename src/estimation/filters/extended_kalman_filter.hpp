#pragma once
// The extended Kalman filter over equinoctial elements: the orbit is propagated by the seed
// satellite's own propagator, the covariance by the two-body equinoctial transition plus process
// noise mapped from Cartesian TEME; the update linearises the measurement model in Cartesian
// coordinates, chains it into elements, gates on the NIS and applies the Joseph form.
#include <expected>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "estimation/filters/kalman_common.hpp"

namespace tarvelo::estimation {

// The n x n identity with ∂L/∂a = -1.5·sqrt(μ/a³)/a·dt in row 5, column 0 (μ of EGM96).
[[nodiscard]] Eigen::MatrixXd equinoctial_two_body_stm(Eigen::Index n, double semi_major_axis, double dt);

// The discrete process noise of |dt| times process_noise_scale in equinoctial elements at x: a
// diagonal model already is element-space noise; a coupled Cartesian one is mapped through the
// inverse equinoctial Jacobian at the e/i-regularised orbit (parameter axes by identity).
[[nodiscard]] std::expected<Eigen::MatrixXd, std::string> extended_process_noise(const KalmanFilterCore& core,
                                                                                 const FilterState& at,
                                                                                 double step_seconds);

// The extended filter's algebra once the models are evaluated, so that any model (a linear one
// in the tests) runs through it. Prediction: the propagated state with Φ P Φᵀ + Q.
[[nodiscard]] Prediction extended_prediction(const FilterState& prior, const time::ModifiedJulianDate& target,
                                             Eigen::VectorXd propagated, const Eigen::MatrixXd& phi,
                                             const Eigen::MatrixXd& q);
// Update by the innovation y = z - h(x) with Jacobian H and noise R: S = H P Hᵀ + R,
// K = P Hᵀ S⁻¹, NIS = yᵀ S⁻¹ y; when the gate (if any) accepts, x + K y and the Joseph form
// (I - K H) P (I - K H)ᵀ + K R Kᵀ, else the predicted state. The observation id is left empty.
[[nodiscard]] std::expected<FilterStepResult, std::string> extended_update(const FilterState& predicted,
                                                                         const Eigen::MatrixXd& h,
                                                                         const Eigen::VectorXd& y,
                                                                         const Eigen::MatrixXd& r,
                                                                         std::optional<double> gate);

struct ExtendedKalmanFilter {
    KalmanFilterCore core;
    bool analytic_jacobian = true;

    [[nodiscard]] static std::expected<ExtendedKalmanFilter, std::string> create(
        std::vector<bodies::Observation> observations, const bodies::Satellite& a_priori);

    [[nodiscard]] std::expected<Prediction, std::string> predict(const FilterState& prior,
                                                                 const time::ModifiedJulianDate& target) const;
    [[nodiscard]] std::expected<FilterStepResult, std::string> update(const FilterState& predicted,
                                                                      const bodies::Observation& observation) const;
    // One observation already in TEME.
    [[nodiscard]] std::expected<bool, std::string> step(const bodies::Observation& observation);
    // Every stored observation, normalised to TEME and sorted, from a fresh seed.
    [[nodiscard]] std::expected<FilterResult, std::string> solve();
    // A copy of the seed satellite flying the estimate, with the covariance in inertial TEME.
    [[nodiscard]] std::expected<bodies::Satellite, std::string> current_estimate(const FilterState& state) const;
};

// Predicted measurement h and its Jacobian with respect to the equinoctial state (m x n) at a
// Cartesian TEME state vector; analytic partials or forward differences. Shared with tests.
struct LinearisedMeasurement {
    Eigen::VectorXd predicted;
    Eigen::MatrixXd cartesian_jacobian;  // m x n, columns [r, v, parameters]
};
[[nodiscard]] std::expected<LinearisedMeasurement, std::string> linearise_measurement(
    const bodies::Observation& observation, const Eigen::VectorXd& cartesian, const time::ModifiedJulianDate& epoch,
    bool analytic, const Eigen::VectorXd& steps);

}  // namespace tarvelo::estimation
