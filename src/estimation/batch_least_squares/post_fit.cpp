// What a solve leaves readable: residuals of every observation at the current estimate and the
// post-fit covariance in the estimate's RIC axes.
#include <algorithm>

#include <Eigen/Cholesky>

#include "elements/equinoctial_jacobian.hpp"
#include "elements/state_frame_transform.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/batch_least_squares/measurement_layout.hpp"
#include "estimation/batch_least_squares/parameterisation.hpp"
#include "estimation/batch_least_squares/prediction.hpp"
#include "estimation/parallel_collect.hpp"

namespace tarvelo::estimation {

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

std::expected<elements::CovarianceMatrix, std::string> BatchLeastSquares::covariance() const {
    if (!normal_matrix) return std::unexpected("covariance unavailable: solve() has not been called or did not converge");
    // An optimistic fit (wrms below 1) does not shrink the covariance; a poor one inflates it.
    const double scale = weighted_rms ? std::max(*weighted_rms * *weighted_rms, 1.0) : 1.0;
    // Only the orbit block is inverted: drag and SRP are left out, not marginalised.
    const char* not_definite = "normal matrix is not positive definite; cannot compute covariance";
    if (normal_matrix->rows() < 6 || normal_matrix->cols() < 6) return std::unexpected(not_definite);
    const Eigen::LLT<Eigen::MatrixXd> llt(normal_matrix->topLeftCorner(6, 6));
    if (llt.info() != Eigen::Success) return std::unexpected(not_definite);
    const Eigen::MatrixXd p_e = scale * llt.solve(Eigen::MatrixXd::Identity(6, 6));
    auto state = state_at_solve_epoch(*this);
    if (!state) return std::unexpected(state.error());
    auto chain = elements::cartesian_to_equinoctial_with_jacobian(*state,
                                                                   elements::earth_mu_for_element_theory(output_type));
    if (!chain) return std::unexpected(chain.error());
    const Eigen::Matrix<double, 6, 6> p_x = chain->jacobian * p_e * chain->jacobian.transpose();
    auto rotation = elements::ric_rotation_from_inertial(*state);
    if (!rotation) return std::unexpected(rotation.error().message());
    Eigen::Matrix<double, 6, 6> t = Eigen::Matrix<double, 6, 6>::Zero();
    t.topLeftCorner<3, 3>() = *rotation;
    t.bottomRightCorner<3, 3>() = *rotation;
    return elements::CovarianceMatrix{t * p_x * t.transpose(), elements::CovarianceType::Relative};
}

}  // namespace tarvelo::estimation
