#include "estimation/batch_least_squares/group_consistency.hpp"

#include <cmath>
#include <vector>

#include <Eigen/Cholesky>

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
    const Eigen::LDLT<Eigen::MatrixXd> normal(a.transpose() * a);
    if (normal.info() != Eigen::Success || !normal.isPositive()) return true;
    const Eigen::MatrixXd inverse = normal.solve(Eigen::MatrixXd::Identity(a.cols(), a.cols()));

    std::vector<std::size_t> position(solver.time_order.size());  // caller index -> time-ordered
    for (std::size_t k = 0; k < solver.time_order.size(); ++k) position[solver.time_order[k]] = k;
    std::size_t begin = 0;
    for (const std::size_t end : group_ends) {
        std::vector<Eigen::Index> rows;  // the group's channels of positive weight
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t k = position[i];
            const std::size_t first = (*solver.measurement_offsets)[k];
            for (std::size_t c = first; c < first + (*solver.measurement_sizes)[k]; ++c)
                if (root[static_cast<Eigen::Index>(c)] > 0.0) rows.push_back(static_cast<Eigen::Index>(c));
        }
        begin = end;
        if (rows.empty()) continue;
        const auto m = static_cast<Eigen::Index>(rows.size());
        Eigen::MatrixXd a_g(m, a.cols());
        Eigen::VectorXd e_g(m);
        for (Eigen::Index r = 0; r < m; ++r) {
            a_g.row(r) = a.row(rows[static_cast<std::size_t>(r)]);
            e_g[r] = e[rows[static_cast<std::size_t>(r)]];
        }
        const Eigen::MatrixXd left_out = Eigen::MatrixXd::Identity(m, m) - a_g * inverse * a_g.transpose();
        const Eigen::LDLT<Eigen::MatrixXd> spread(left_out);
        if (spread.info() != Eigen::Success || !spread.isPositive() ||
            !(spread.vectorD().minCoeff() > 1e-9))
            continue;
        const double q = e_g.dot(spread.solve(e_g));
        if (!(q <= chi_square_upper_999(static_cast<double>(m)))) return false;
    }
    return true;
}

}  // namespace tarvelo::estimation
