#include "estimation/uct/refinement/candidate_refinement.hpp"

#include <cmath>
#include <unordered_set>

#include <Eigen/LU>

#include "elements/covariance_type.hpp"
#include "estimation/process_noise.hpp"

namespace tarvelo::estimation {

namespace {

// Variances of the default a priori: 10 km and 0.1 km/s, squared in double arithmetic.
constexpr double DEFAULT_POSITION_VARIANCE = 10.0 * 10.0;  // km²
constexpr double DEFAULT_VELOCITY_VARIANCE = 0.1 * 0.1;    // (km/s)²

// S⁻¹ by cofactors for K ≤ 4. Singular means a zero (or NaN) determinant: S of angle channels
// has determinants far below any fixed threshold, so none is applied.
template <int K>
std::optional<Eigen::MatrixXd> small_inverse(const Eigen::MatrixXd& s) {
    const Eigen::Matrix<double, K, K> m = s;
    Eigen::Matrix<double, K, K> inverse;
    bool invertible = false;
    m.computeInverseWithCheck(inverse, invertible, 0.0);
    if (!invertible) return std::nullopt;
    return Eigen::MatrixXd(inverse);
}

std::optional<Eigen::MatrixXd> innovation_inverse(const Eigen::MatrixXd& s) {
    switch (s.rows()) {
        case 1: return small_inverse<1>(s);
        case 2: return small_inverse<2>(s);
        case 3: return small_inverse<3>(s);
        case 4: return small_inverse<4>(s);
        default: {
            const Eigen::FullPivLU<Eigen::MatrixXd> lu(s);
            if (!lu.isInvertible()) return std::nullopt;
            return lu.inverse();
        }
    }
}

}  // namespace

std::optional<elements::CovarianceMatrix> refinement_a_priori_covariance(const bodies::Satellite& satellite) {
    if (satellite.covariance) return satellite.covariance;
    if (!satellite.cartesian_state) return std::nullopt;
    const auto type = elements::inertial_covariance(satellite.cartesian_state->reference_frame);
    if (!type) return std::nullopt;
    Eigen::VectorXd variances(6);
    variances << DEFAULT_POSITION_VARIANCE, DEFAULT_POSITION_VARIANCE, DEFAULT_POSITION_VARIANCE,
        DEFAULT_VELOCITY_VARIANCE, DEFAULT_VELOCITY_VARIANCE, DEFAULT_VELOCITY_VARIANCE;
    auto covariance = elements::CovarianceMatrix::create(variances.asDiagonal(), *type);
    if (!covariance) return std::nullopt;
    return std::move(*covariance);
}

double filter_post_fit_chi_squared(std::span<const FilterStepResult> steps) {
    double total = 0.0;
    Eigen::Index count = 0;
    for (const auto& step : steps) {
        if (!step.accepted) continue;
        const auto& nu = step.innovation;
        const auto& s = step.innovation_covariance;
        if (nu.size() == 0 || s.rows() != nu.size() || s.cols() != nu.size()) continue;
        const auto inverse = innovation_inverse(s);
        if (!inverse) continue;
        const double q = nu.dot(*inverse * nu);
        if (!std::isfinite(q)) continue;
        total += q;
        count += nu.size();
    }
    return count == 0 ? 0.0 : total / static_cast<double>(count);
}

ObservationIdPartition partition_observation_ids(std::span<const std::string> ids,
                                                 std::span<const std::string> rejected) {
    ObservationIdPartition out;
    if (rejected.empty()) {
        out.kept.assign(ids.begin(), ids.end());
        return out;
    }
    const std::unordered_set<std::string> shed(rejected.begin(), rejected.end());
    for (const auto& id : ids) (shed.contains(id) ? out.excluded : out.kept).push_back(id);
    return out;
}

void apply_refinement_config(KalmanFilterCore& core, const UCTRefinementConfig& config, bool unscented) {
    core.innovation_gate_chi_squared = config.innovation_gate_chi_squared;
    core.set_innovation_gate_escalation(config.innovation_gate_escalation);
    core.estimate_drag = config.estimate_drag;
    core.estimate_srp = config.estimate_srp;
    // The standard process noise covers only the six orbit elements: a state that carries drag
    // or SRP would fail every prediction. The default density of an extra does not depend on
    // which parameter it is.
    if (config.estimate_drag && config.estimate_srp)
        core.process_noise = ProcessNoise::default_cartesian_with_drag_srp();
    else if (config.estimate_drag || config.estimate_srp)
        core.process_noise = ProcessNoise::default_cartesian_with_drag();
    core.skip_failed_updates = unscented;
}

}  // namespace tarvelo::estimation
