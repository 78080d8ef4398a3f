// What a solve leaves readable: residuals of every observation at the current estimate and the
// post-fit covariance in the estimate's RIC axes.
#include <algorithm>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include "elements/equinoctial_jacobian.hpp"
#include "elements/state_frame_transform.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/batch_least_squares/measurement_layout.hpp"
#include "estimation/batch_least_squares/parameterisation.hpp"
#include "estimation/batch_least_squares/prediction.hpp"
#include "estimation/parallel_collect.hpp"

namespace tarvelo::estimation {
namespace {

// Eigenvalues of the force-term block below this fraction of its largest carry no information.
constexpr double FORCE_TERM_RANK_TOLERANCE = 1e-12;

}  // namespace

std::expected<std::vector<bodies::ObservationResidual>, std::string> BatchLeastSquares::residuals() const {
    std::vector<bodies::Observation> converted;
    if (!normalized_observations) {
        auto list = teme_observations_in_time_order(*this);
        if (!list) return std::unexpected(list.error());
        converted = std::move(*list);
    }
    const auto& ordered = normalized_observations ? *normalized_observations : converted;
    auto copy = current_estimate;
    if (output_type == elements::KeplerianType::Osculating)
        if (const auto span = observation_epoch_bounds(*observations))
            if (auto ok = ensure_trial_ephemeris(output_type, span->first, span->second, copy); !ok)
                return std::unexpected(ok.error());
    // States on one copy in time order; only the residual arithmetic is spread over the pool.
    std::vector<elements::CartesianState> states;
    states.reserve(ordered.size());
    for (const auto& o : ordered) {
        auto s = copy.get_state_at_epoch(o.epoch(), frames::ReferenceFrame::TEME);
        if (!s) return std::unexpected(s.error().message());
        states.push_back(std::move(*s));
    }
    auto in_time_order = parallel_collect<bodies::ObservationResidual>(
        ordered.size(), [&](std::size_t k) -> std::expected<bodies::ObservationResidual, std::string> {
            auto r = bodies::ObservationResidual::from_expected_state(ordered[k], states[k]);
            if (!r) return std::unexpected(r.error().message());
            return std::move(*r);
        });
    if (!in_time_order) return std::unexpected(in_time_order.error());
    std::vector<std::optional<bodies::ObservationResidual>> slots(observations->size());
    for (std::size_t k = 0; k < in_time_order->size() && k < time_order.size(); ++k)
        slots[time_order[k]] = std::move((*in_time_order)[k]);
    std::vector<bodies::ObservationResidual> out;
    out.reserve(slots.size());
    for (auto& s : slots) {
        if (!s) return std::unexpected("missing residual after unsort");
        out.push_back(std::move(*s));
    }
    return out;
}

std::expected<Eigen::Matrix<double, 6, 6>, std::string> BatchLeastSquares::parameter_covariance() const {
    if (!normal_matrix) return std::unexpected("covariance unavailable: solve() has not been called or did not converge");
    // An optimistic fit (wrms below 1) does not shrink the covariance; a poor one inflates it.
    const double scale = weighted_rms ? std::max(*weighted_rms * *weighted_rms, 1.0) : 1.0;
    const char* not_definite = "normal matrix is not positive definite; cannot compute covariance";
    const auto& n = *normal_matrix;
    if (n.rows() < 6 || n.cols() != n.rows()) return std::unexpected(not_definite);
    // The orbital block of the inverse of the whole matrix, as the inverse of its Schur complement
    // A - B D⁺ Bᵀ: the drag and SRP terms are marginalised, so the orbit keeps the uncertainty
    // their correlation with it adds. A force term the arc says nothing about (a zero row of D)
    // adds nothing, through the pseudo-inverse, instead of making the whole matrix singular.
    const auto f = n.rows() - 6;
    Eigen::Matrix<double, 6, 6> schur = n.topLeftCorner<6, 6>();
    if (f > 0) {
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> d(n.bottomRightCorner(f, f));
        if (d.info() != Eigen::Success) return std::unexpected(not_definite);
        const double floor = FORCE_TERM_RANK_TOLERANCE * d.eigenvalues().cwiseAbs().maxCoeff();
        const Eigen::VectorXd inverse = d.eigenvalues().unaryExpr([&](double v) { return v > floor ? 1.0 / v : 0.0; });
        const Eigen::MatrixXd b = n.topRightCorner(6, f);
        schur -= b * d.eigenvectors() * inverse.asDiagonal() * d.eigenvectors().transpose() * b.transpose();
    }
    const Eigen::LLT<Eigen::Matrix<double, 6, 6>> llt(schur);
    if (llt.info() != Eigen::Success || !schur.allFinite()) return std::unexpected(not_definite);
    return scale * llt.solve(Eigen::Matrix<double, 6, 6>::Identity());
}

std::expected<elements::CovarianceMatrix, std::string> BatchLeastSquares::inertial_covariance() const {
    const auto p_e = parameter_covariance();
    if (!p_e) return std::unexpected(p_e.error());
    auto state = state_at_solve_epoch(*this);
    if (!state) return std::unexpected(state.error());
    auto chain = elements::cartesian_to_equinoctial_with_jacobian(*state,
                                                                   elements::earth_mu_for_element_theory(output_type));
    if (!chain) return std::unexpected(chain.error());
    return elements::CovarianceMatrix{chain->jacobian * *p_e * chain->jacobian.transpose(),
                                      elements::CovarianceType::InertialTeme};
}

std::expected<elements::CovarianceMatrix, std::string> BatchLeastSquares::covariance() const {
    const auto inertial = inertial_covariance();
    if (!inertial) return std::unexpected(inertial.error());
    auto state = state_at_solve_epoch(*this);
    if (!state) return std::unexpected(state.error());
    auto rotation = elements::ric_rotation_from_inertial(*state);
    if (!rotation) return std::unexpected(rotation.error().message());
    Eigen::Matrix<double, 6, 6> t = Eigen::Matrix<double, 6, 6>::Zero();
    t.topLeftCorner<3, 3>() = *rotation;
    t.bottomRightCorner<3, 3>() = *rotation;
    return elements::CovarianceMatrix{t * inertial->matrix * t.transpose(), elements::CovarianceType::Relative};
}

void attach_post_fit_covariance(BatchLeastSquares& bls) {
    auto own = bls.inertial_covariance();
    bls.current_estimate.covariance = own ? std::optional(std::move(*own)) : std::nullopt;
}

}  // namespace tarvelo::estimation
