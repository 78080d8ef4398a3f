/*
 * Turns one linearisation into normal equations and a damped step. weighted_normal_equations folds
 * a diagonal weight vector into JᵀWJ, JᵀWr and rᵀWr. solve_damped_normal_equations solves the
 * Marquardt system. relative_gradient and linearized_cost then measure convergence and predict the
 * cost after a step. A weight of zero removes its row from every sum here.
 */
#include "estimation/batch_least_squares/normal_equations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/LU>

namespace tarvelo::estimation {

NormalEquations weighted_normal_equations(const Eigen::MatrixXd& j, const Eigen::VectorXd& w,
                                          const Eigen::VectorXd& r) {
    const Eigen::VectorXd wr = w.cwiseProduct(r);
    NormalEquations out;
    out.cost = r.dot(wr);
    out.g = j.transpose() * wr;
    // The weights are applied as a diagonal and never stored as an m×m matrix, so a zero weight
    // drops that row's contribution.
    out.n = j.transpose() * w.asDiagonal() * j;
    return out;
}

std::size_t positive_weight_count(const Eigen::VectorXd& w) {
    const auto count = static_cast<std::size_t>((w.array() > 0.0).count());
    // The result is floored at 1, so a vector with every weight at zero still counts as 1.
    return std::max<std::size_t>(count, 1);
}

double relative_gradient(const Eigen::MatrixXd& n, const Eigen::VectorXd& g, double cost) {
    double worst = 0.0;
    for (Eigen::Index i = 0; i < g.size(); ++i) {
        // Example: g_i = 2, cost = 4, N_ii = 1 gives 2 / sqrt(4) = 1. A zero cost or zero
        // curvature makes s ≤ 0 and takes the fallback branch.
        const double s = cost * n(i, i);
        double f = 0.0;
        if (s > 0.0 && std::isfinite(std::sqrt(s)))
            f = std::abs(g[i]) / std::sqrt(s);
        else
            f = g[i] == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
        // A NaN gradient makes f NaN, and that term is skipped without raising the maximum.
        if (!std::isnan(f)) worst = std::max(worst, f);
    }
    return worst;
}

std::expected<Eigen::VectorXd, std::string> solve_damped_normal_equations(const Eigen::MatrixXd& n,
                                                                          const Eigen::VectorXd& g, double lambda) {
    Eigen::MatrixXd a = n;
    // Example: with N_ii = 0.01 and λ = 0.1, the diagonal gains 0.1 × 1 = 0.1 rather than 0.001,
    // so a parameter with almost no curvature is still held back.
    for (Eigen::Index i = 0; i < a.rows(); ++i) a(i, i) = n(i, i) + lambda * std::max(n(i, i), 1.0);
    const Eigen::LLT<Eigen::MatrixXd> llt(a);
    // Cholesky succeeds only when the damped matrix is positive definite. Otherwise the pivoted
    // elimination below runs on the same damped copy.
    if (llt.info() == Eigen::Success) return Eigen::VectorXd(llt.solve(g));
    // Doolittle LU with partial pivoting; only an exactly zero pivot is refused.
    const Eigen::Index p = a.rows();
    Eigen::VectorXd b = g;
    for (Eigen::Index c = 0; c < p; ++c) {
        Eigen::Index pivot = c;
        for (Eigen::Index r = c + 1; r < p; ++r)
            if (std::abs(a(r, c)) > std::abs(a(pivot, c))) pivot = r;
        // A pivot that is tiny but not zero is accepted, so a nearly singular system returns a
        // very large step instead of an error.
        if (a(pivot, c) == 0.0) return std::unexpected("unable to solve LM normal equations");
        a.row(c).swap(a.row(pivot));
        std::swap(b[c], b[pivot]);
        for (Eigen::Index r = c + 1; r < p; ++r) {
            const double f = a(r, c) / a(c, c);
            a.row(r).tail(p - c) -= f * a.row(c).tail(p - c);
            b[r] -= f * b[c];
        }
    }
    Eigen::VectorXd x(p);
    // Back substitution solves the upper triangle left by elimination, from the last row upward.
    for (Eigen::Index r = p - 1; r >= 0; --r) x[r] = (b[r] - a.row(r).tail(p - r - 1).dot(x.tail(p - r - 1))) / a(r, r);
    return x;
}

double linearized_cost(const Eigen::MatrixXd& j, const Eigen::VectorXd& w, const Eigen::VectorXd& r,
                       const Eigen::VectorXd& delta) {
    // With no parameters there is no step, and the predicted cost equals the current cost.
    if (j.cols() == 0) return r.dot(w.cwiseProduct(r));
    const Eigen::VectorXd e = r - j * delta;
    return e.dot(w.cwiseProduct(e));
}

}  // namespace tarvelo::estimation
