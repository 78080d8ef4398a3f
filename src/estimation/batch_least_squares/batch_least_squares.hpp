#pragma once
// Batch orbit determination: one satellite orbit fitted to a fixed list of observations by
// damped Gauss-Newton (Levenberg-Marquardt) iteration in equinoctial elements at the latest
// observation epoch, optionally with a drag term, an SRP term, iterative outlier rejection and
// a single impulsive manoeuvre. The record keeps the problem, its settings, what the last solve
// left behind and the measurement caches that the iterations of one solve share.
//
// Parameters, in order: a, af, ag, chi, psi, L (kinds 0-5), then the drag term (kind 6) when
// estimate_drag, then the SRP term (kind 7) when estimate_srp.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "elements/cartesian_vector.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/batch_least_squares/bls_termination_reason.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::estimation {

inline constexpr char BLS_LOG_TARGET[] = "tarvelo::estimation::batch_least_squares";

using ObservationList = std::shared_ptr<const std::vector<bodies::Observation>>;

struct BatchLeastSquares {
    // ---- Problem (changed only through the resetting setters) ---------------------------
    bodies::Satellite a_priori;
    ObservationList observations;  // caller's order; replaced whole, never changed in place
    std::vector<std::size_t> time_order;

    // ---- Settings ----------------------------------------------------------------------------
    std::uint64_t max_iterations = 20;
    elements::KeplerianType output_type = elements::KeplerianType::MeanKozaiGP;
    bool estimate_drag = false;
    bool estimate_srp = false;
    bool analytic_jacobian = true;
    bool reject_bad_observations = false;
    bool estimate_maneuver = false;
    bool allow_radial_delta_v = true;
    double radial_delta_v_penalty = 0.0;  // 1e12 while radial Δv is not allowed
    std::optional<time::ModifiedJulianDate> minimum_maneuver_epoch;
    std::optional<time::TimeSpan> minimum_fit_span;

    // ---- Solve state -----------------------------------------------------------------------
    bodies::Satellite current_estimate;
    std::uint64_t iteration_count = 0;
    bool converged = false;
    std::optional<BLSTerminationReason> termination_reason;
    std::optional<double> weighted_rms;  // measurement-sigma units
    std::vector<bool> rejected;          // caller's order; indices past the end are not rejected
    std::optional<time::ModifiedJulianDate> solve_epoch;
    std::optional<time::ModifiedJulianDate> maneuver_epoch;
    std::optional<elements::CartesianVector> delta_v;  // km/s, RIC of the a priori at maneuver_epoch
    bool stepping = false;

    // ---- Caches (time-ordered layout; see measurement_layout.hpp) ---------------------------
    std::optional<std::vector<bodies::Observation>> normalized_observations;
    std::optional<Eigen::VectorXd> measurements;
    std::optional<Eigen::VectorXd> weights;
    std::optional<std::vector<std::size_t>> measurement_sizes;
    std::optional<std::vector<std::size_t>> measurement_offsets;
    std::optional<Eigen::VectorXd> predicted;
    std::optional<Eigen::MatrixXd> jacobian;       // m x p
    std::optional<Eigen::MatrixXd> normal_matrix;  // p x p, JᵀWJ of the last linearisation
    std::optional<Eigen::VectorXd> original_weights;

    // output_type is the a priori's element theory (MeanKozaiGP without an element set).
    [[nodiscard]] static BatchLeastSquares create(std::vector<bodies::Observation> observations,
                                                  const bodies::Satellite& a_priori);

    // Drops the solve state and every cache; settings and the problem stay.
    void reset();

    // Setters that change the problem reset the record.
    void set_a_priori(const bodies::Satellite& satellite);
    void set_observations(std::vector<bodies::Observation> list);
    void set_output_type(elements::KeplerianType type);
    void set_estimate_drag(bool on);
    void set_estimate_srp(bool on);
    // True also turns drag and SRP estimation off.
    void set_estimate_maneuver(bool on);
    // Stores the flag and the radial penalty that goes with it; no reset.
    void set_allow_radial_delta_v(bool on);

    // Parameter kinds in vector order (6, 7 or 8 of them).
    [[nodiscard]] std::vector<int> parameter_kinds() const;
    [[nodiscard]] std::size_t observation_count() const { return observations->size(); }

    // A fresh solve, or (continue_previous) one that keeps the current estimate and counters.
    [[nodiscard]] std::expected<void, std::string> solve(bool continue_previous = false);
    // One Gauss-Newton step: fresh after construction, a reset or a solve, then continuing.
    [[nodiscard]] std::expected<void, std::string> iterate();

    // Unweighted RMS [km] of the range residual, else the cross-line-of-sight closure, over the
    // active observations; none when residuals fail or no observation has either.
    [[nodiscard]] std::optional<double> rms() const;
    [[nodiscard]] std::vector<std::string> rejected_observation_ids() const;
    [[nodiscard]] bool is_rejected(std::size_t input_index) const {
        return input_index < rejected.size() && rejected[input_index];
    }

    // One residual per input observation at the current estimate, in the caller's order.
    [[nodiscard]] std::expected<std::vector<bodies::ObservationResidual>, std::string> residuals() const;
    // The 6x6 covariance of the equinoctial elements at the solve epoch: the orbital block of the
    // inverse of the whole normal matrix (drag and SRP marginalised), scaled by max(wrms², 1).
    [[nodiscard]] std::expected<Eigen::Matrix<double, 6, 6>, std::string> parameter_covariance() const;
    // The 6x6 post-fit covariance of position and velocity in the estimate's RIC axes at the
    // solve epoch, scaled by max(wrms², 1).
    [[nodiscard]] std::expected<elements::CovarianceMatrix, std::string> covariance() const;
    // The same covariance in TEME position and velocity axes at the solve epoch.
    [[nodiscard]] std::expected<elements::CovarianceMatrix, std::string> inertial_covariance() const;
};

// Gives the current estimate the fit's own covariance (TEME, at the solve epoch, where the
// estimate's state is); a fit without one leaves the estimate without a covariance, never with
// the a priori's, which belongs to another epoch and to what was known before the observations.
void attach_post_fit_covariance(BatchLeastSquares& bls);

// The dominant component of a residual [km]: its range, else its cross-line-of-sight closure.
[[nodiscard]] inline std::optional<double> dominant_residual(const bodies::ObservationResidual& r) {
    return r.range ? r.range : r.cross_line_of_sight;
}

// Indices of the observations ordered by epoch expressed in TAI (as stored when the
// conversion fails); stable.
[[nodiscard]] std::vector<std::size_t> sort_observation_indices_by_epoch(
    const std::vector<bodies::Observation>& observations);

}  // namespace tarvelo::estimation
