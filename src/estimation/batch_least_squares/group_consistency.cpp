#include "estimation/batch_least_squares/group_consistency.hpp"

#include <cmath>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include "estimation/batch_least_squares/measurement_layout.hpp"

namespace tarvelo::estimation {
// Wilson-Hilferty: 2.3 % above the exact point at k = 2, 0.7 % at k = 8, closer beyond.
double chi_square_upper_999(double k) {
    const double c = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - c + 3.090232306167813 * std::sqrt(c), 3);
}

bool groups_fit_one_orbit(const BatchLeastSquares& solver, std::span<const std::size_t> group_ends) {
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
        if (!(q <= chi_square_upper_999(static_cast<double>(m)))) return false;
    }
    return true;
}

}  // namespace tarvelo::estimation
