#include "estimation/batch_least_squares/group_consistency.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include "estimation/batch_least_squares/measurement_layout.hpp"
#include "estimation/batch_least_squares/normal_equations.hpp"
#include "math/statistics.hpp"

namespace tarvelo::estimation {
namespace {

// The z of an upper tail probability in (0, 1e-3]: Newton on erfc from the 0.1 % point, which such
// tails lie beyond (the tail is convex there, so the steps approach the root from below).
double normal_upper_quantile(double tail) {
    double z = 3.090232306167813;
    for (int k = 0; k < 40; ++k) {
        const double f = 0.5 * std::erfc(z / std::sqrt(2.0)) - tail;
        const double density = std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi);
        const double step = f / density;
        z += step;
        if (std::abs(step) < 1e-12) break;
    }
    return z;
}

}  // namespace

double chi_square_upper_999(double k) { return math::chi_square_wilson_hilferty(k, 3.090232306167813); }

double chi_square_upper(double k, double tail) {
    return math::chi_square_wilson_hilferty(k, normal_upper_quantile(tail));
}

bool groups_fit_one_orbit(const BatchLeastSquares& solver, std::span<const std::size_t> group_ends,
                          double model_allowance) {
    if (group_ends.size() < 2 || !solver.jacobian || !solver.weights || !solver.measurements ||
        !solver.predicted || !solver.measurement_sizes || !solver.measurement_offsets ||
        !solver.normalized_observations)
        return true;
    Eigen::VectorXd e = *solver.measurements - *solver.predicted;
    wrap_right_ascension_residuals(e, *solver.measurement_sizes, *solver.normalized_observations);
    const Eigen::VectorXd root = solver.weights->cwiseMax(0.0).cwiseSqrt();
    e = e.cwiseProduct(root);
    const Eigen::MatrixXd a = root.asDiagonal() * *solver.jacobian;
    const Eigen::LLT<Eigen::MatrixXd> normal(a.transpose() * a);
    if (normal.info() != Eigen::Success) return true;
    const auto p = a.cols();
    // The whole fit's weighted residual sum and channel count, for the others' own scatter below.
    const double total = e.squaredNorm();
    const auto channels = static_cast<double>(positive_weight_count(*solver.weights));
    // Each group is held to the 0.1 % tail while a span has at most three; beyond, the 0.3 % that
    // three groups share is shared among them all, so that a span of one object is not refused for
    // holding many tracklets.
    const double tail = 1e-3 * std::min(1.0, 3.0 / static_cast<double>(group_ends.size()));
    const double tail_quantile = normal_upper_quantile(tail);

    std::vector<std::size_t> position(solver.time_order.size());  // caller index -> time-ordered
    for (std::size_t k = 0; k < solver.time_order.size(); ++k) position[solver.time_order[k]] = k;
    std::size_t begin = 0;
    for (const std::size_t end : group_ends) {
        // The group's channels of positive weight: its normal matrix and gradient. A tracklet may hold
        // thousands of channels, so everything below stays p x p.
        Eigen::MatrixXd group_normal = Eigen::MatrixXd::Zero(p, p);
        Eigen::VectorXd b = Eigen::VectorXd::Zero(p);
        double ee = 0.0;
        std::size_t m = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t k = position[i];
            const std::size_t first = (*solver.measurement_offsets)[k];
            for (std::size_t c = first; c < first + (*solver.measurement_sizes)[k]; ++c) {
                const auto r = static_cast<Eigen::Index>(c);
                if (!(root[r] > 0.0)) continue;
                group_normal.selfadjointView<Eigen::Lower>().rankUpdate(a.row(r).transpose());
                b += a.row(r).transpose() * e[r];
                ee += e[r] * e[r];
                ++m;
            }
        }
        begin = end;
        if (m == 0) continue;
        // With N the whole normal matrix and N_o = N - A_gᵀA_g the other groups' one, Woodbury gives
        // (I - A_g N⁻¹ A_gᵀ)⁻¹ = I + A_g N_o⁻¹ A_gᵀ, so q = e_gᵀe_g + bᵀ N_o⁻¹ b with b = A_gᵀe_g. N_o is
        // judged relative to N: the eigenvalues of L⁻¹ N_o L⁻ᵀ (N = LLᵀ) are those of I - H_gg below 1.
        const Eigen::MatrixXd group_full = group_normal.selfadjointView<Eigen::Lower>();
        const Eigen::MatrixXd half = normal.matrixL().solve(group_full);                  // L⁻¹ A_gᵀA_g
        const Eigen::MatrixXd scaled = normal.matrixL().solve(half.transpose());          // L⁻¹ A_gᵀA_g L⁻ᵀ
        const Eigen::MatrixXd others = Eigen::MatrixXd::Identity(p, p) - (scaled + scaled.transpose()) / 2.0;
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> spread(others);
        if (spread.info() != Eigen::Success || !(spread.eigenvalues().minCoeff() > 1e-9)) continue;
        const Eigen::VectorXd c = spread.eigenvectors().transpose() * normal.matrixL().solve(b);
        const double q = ee + c.cwiseAbs2().cwiseQuotient(spread.eigenvalues()).sum();
        // Measured in the others' own scatter where they show more than the stated noise: an orbit
        // model that misses every tracklet of one object alike (a span across revolutions) must not
        // refuse one of them, while a foreign tracklet misses by far more than the others scatter.
        // The others' residual sum is the whole one less q (exact for the linearised problem); its
        // scatter counts only as far as it is shown at the 0.1 % level, so few others show none.
        const double rest = channels - static_cast<double>(p) - static_cast<double>(m);
        // Both measure the one model error, so the larger holds, not their product.
        const double scatter = rest > 0.0 ? std::max(1.0, (total - q) / chi_square_upper_999(rest)) : 1.0;
        const double widening = std::max(scatter, model_allowance);
        if (!(q <= math::chi_square_wilson_hilferty(static_cast<double>(m), tail_quantile) * widening)) return false;
    }
    return true;
}

}  // namespace tarvelo::estimation
