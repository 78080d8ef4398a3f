/*
 * Draws the scaled unscented sigma points of a state and covariance and sets their weights. With α
 * = 1e-3, κ = 0 and n = 6, λ = −5.999994 and c = 6e-6. The outer weights are then 1/(2c) ≈ 83333
 * and the centre mean weight is −999999, so all the weights still sum to 1.
 */
#include "estimation/filters/sigma_points.hpp"

#include <cmath>

#include "estimation/filters/covariance_repair.hpp"
#include "estimation/filters/filter_state_vector.hpp"

namespace tarvelo::estimation {

std::expected<SigmaPointSet, std::string> generate_sigma_points(const Eigen::VectorXd& x, const Eigen::MatrixXd& p,
                                                                const SigmaPointParameters& parameters) {
    const auto n = x.size();
    const double nd = static_cast<double>(n);
    const double alpha2 = parameters.alpha * parameters.alpha;
    const double lambda = alpha2 * (nd + parameters.kappa) - nd;
    const double c = lambda + nd;
    const auto factor = cholesky_with_eigen_floor(p);
    if (!factor) return std::unexpected("Cholesky decomposition failed for sigma point generation");
    const Eigen::MatrixXd s = factor->triangularView<Eigen::Lower>();
    const double root = std::sqrt(c);
    SigmaPointSet set;
    set.points.reserve(static_cast<std::size_t>(2 * n + 1));
    const auto add = [&](Eigen::VectorXd point) {
        // Every point, the centre included, is regularised as an equinoctial state before it is
        // stored.
        regularize_equinoctial_state(point);
        set.points.push_back(std::move(point));
    };
    add(x);
    for (Eigen::Index i = 0; i < n; ++i) add(x + root * s.col(i));
    for (Eigen::Index i = 0; i < n; ++i) add(x - root * s.col(i));
    const double outer = 1.0 / (2.0 * c);
    set.mean_weights.assign(static_cast<std::size_t>(2 * n + 1), outer);
    set.covariance_weights.assign(static_cast<std::size_t>(2 * n + 1), outer);
    set.mean_weights[0] = lambda / c;
    // Only the centre covariance weight gets the 1 − α² + β term; the outer weights match the mean
    // weights.
    set.covariance_weights[0] = lambda / c + (1.0 - alpha2 + parameters.beta);
    return set;
}

}  // namespace tarvelo::estimation
