/*
 * Decides whether a burn that the search found is significant. All observations are refitted
 * without the pin, seeded from the post-burn orbit, and that fit's parameter covariance feeds two
 * χ² tests. The first compares the a priori's stated state with the fit carried back to the a
 * priori's epoch, using both covariances summed (6 dof). The second compares the Δv with the
 * velocity covariance at the burn, rotated into the a priori's RIC axes (3 dof). The unpinned fit
 * is returned so the search can adopt it as the no-burn orbit when it reports no burn.
 */
#include "estimation/batch_least_squares/maneuver_significance.hpp"

#include <optional>

#include <Eigen/Cholesky>
#include <Eigen/LU>

#include "common/log.hpp"
#include "elements/covariance_type.hpp"
#include "elements/state_frame_transform.hpp"
#include "estimation/batch_least_squares/maneuver_pin.hpp"
#include "estimation/batch_least_squares/parameterisation.hpp"
#include "estimation/filters/kalman_common.hpp"

namespace tarvelo::estimation {
namespace {

using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Vector6 = Eigen::Matrix<double, 6, 1>;
using time::ModifiedJulianDate;

// Stacks position over velocity (km, km/s) in the order the 6×6 covariances use; it dereferences
// the velocity, so the state must carry one.
Vector6 position_velocity(const elements::CartesianState& s) {
    Vector6 v;
    v << s.position.to_eigen(), s.velocity->to_eigen();
    return v;
}

std::expected<elements::CartesianState, std::string> teme_state(bodies::Satellite satellite,
                                                                const ModifiedJulianDate& epoch) {
    auto state = satellite.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    // Both tests need the velocity half, so a position-only state fails here rather than in
    // position_velocity.
    if (!state->velocity) return std::unexpected("state is missing velocity");
    return std::move(*state);
}

// The fit's TEME state at an epoch and its partials with respect to the fit's six elements.
struct Flown {
    Vector6 state;
    Matrix6 sensitivity;
};

// The sensitivity is the partials of the state at `epoch` with respect to the fit's elements,
// propagated from solve_epoch. This relies on the fit having been solved, and on gravity matching
// the fit's element theory.
std::expected<Flown, std::string> fly(const BatchLeastSquares& fit, const ModifiedJulianDate& epoch) {
    auto state = teme_state(fit.current_estimate, epoch);
    if (!state) return std::unexpected(state.error());
    const auto seconds = elapsed_seconds(*fit.solve_epoch, epoch);
    if (!seconds) return std::unexpected(seconds.error());
    auto partials = state_partials(*state, elements::earth_mu_for_element_theory(fit.output_type), *seconds);
    if (!partials) return std::unexpected(partials.error());
    return Flown{position_velocity(*state), *partials};
}

template <int N>
std::expected<double, std::string> mahalanobis_squared(const Eigen::Matrix<double, N, 1>& d,
                                                       const Eigen::Matrix<double, N, N>& covariance) {
    const Eigen::LLT<Eigen::Matrix<double, N, N>> llt(covariance);
    // A failed factorisation yields NaN, so a covariance that is not positive definite and a NaN
    // in `d` both reach the single error below.
    const double distance = llt.info() == Eigen::Success ? d.dot(llt.solve(d)) : std::nan("");
    if (!std::isfinite(distance))
        return std::unexpected("manoeuvre test: combined covariance is not positive definite");
    return distance;
}

}  // namespace

std::expected<BurnVerdict, std::string> judge_burn(const BatchLeastSquares& bls, const bodies::Satellite& post_burn,
                                                   const ModifiedJulianDate& burn_epoch,
                                                   const elements::CartesianVector& delta_v) {
    auto prior = stated_prior(bls.a_priori);
    if (!prior) return std::unexpected(prior.error());
    // Every observation follows the burn, so the post-burn orbit seeds a fit that converges at once.
    auto plain = BatchLeastSquares::create(*bls.observations, post_burn);
    plain.output_type = bls.output_type;
    plain.max_iterations = bls.max_iterations;
    plain.analytic_jacobian = bls.analytic_jacobian;
    if (auto ok = plain.solve(); !ok) return std::unexpected(ok.error());
    const auto p = plain.parameter_covariance();
    if (!p) return std::unexpected(p.error());
    const auto at_prior = fly(plain, prior->state.epoch);
    if (!at_prior) return std::unexpected(at_prior.error());
    const auto at_burn = fly(plain, burn_epoch);
    if (!at_burn) return std::unexpected(at_burn.error());
    const Matrix6& f_prior = at_prior->sensitivity;
    const Matrix6& f_burn = at_burn->sensitivity;

    const Vector6 d = position_velocity(prior->state) - at_prior->state;
    // The fit's covariance mapped to the a priori's epoch is added to the a priori's own, treating
    // the two as independent.
    const auto against_prior = mahalanobis_squared<6>(d, f_prior * *p * f_prior.transpose() + prior->covariance);
    if (!against_prior) return std::unexpected(against_prior.error());

    // The a priori's covariance carried to the burn epoch by the fit's own transition.
    const Matrix6 carry = f_burn * f_prior.fullPivLu().inverse();
    const Matrix6 burn_covariance = f_burn * *p * f_burn.transpose() + carry * prior->covariance * carry.transpose();
    auto before = teme_state(bls.a_priori, burn_epoch);
    if (!before) return std::unexpected(before.error());
    const auto axes = elements::ric_rotation_from_inertial(*before);
    if (!axes) return std::unexpected(axes.error().message());
    // Only the velocity block matters, since a burn changes velocity alone; R·C·Rᵀ puts it in the
    // same RIC axes as delta_v.
    const Eigen::Matrix3d velocity_ric = *axes * burn_covariance.bottomRightCorner<3, 3>() * axes->transpose();
    const auto burn = mahalanobis_squared<3>(delta_v.to_eigen(), velocity_ric);
    if (!burn) return std::unexpected(burn.error());

    // Both tests must pass. For example, a Δv far outside its uncertainty is still not significant
    // if the a priori agrees with the no-burn fit within the 6-dof 99 % point.
    const bool significant = *against_prior > CHI2_99_6 && *burn > CHI2_99_3;
    TARVELO_INFO(BLS_LOG_TARGET,
                 "manoeuvre of {:.4f} m/s: the a priori against the fit without it χ²={:.2f} (6 dof), the burn against "
                 "its uncertainty χ²={:.2f} (3 dof): {}",
                 delta_v.magnitude() * 1e3, *against_prior, *burn, significant ? "reported" : "not significant");
    return BurnVerdict{significant, *against_prior, *burn, velocity_ric, std::move(plain)};
}

}  // namespace tarvelo::estimation
