#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

#include <Eigen/Cholesky>
#include <Eigen/LU>

#include "estimation/batch_least_squares/group_consistency.hpp"

namespace {

using namespace tarvelo;

// A linearised problem of three groups of channels, one channel per observation, in time order;
// only the middle group's residuals are non-zero.
struct ThreeGroups {
    static constexpr Eigen::Index P = 6;
    std::vector<std::size_t> ends = {40, 55, 90};
    estimation::BatchLeastSquares solver;
    Eigen::VectorXd middle;  // the middle group's residuals

    ThreeGroups() {
        const auto n = static_cast<Eigen::Index>(ends.back());
        std::mt19937_64 random(7);
        std::normal_distribution<double> normal;
        Eigen::MatrixXd jacobian(n, P);
        for (Eigen::Index r = 0; r < n; ++r)
            for (Eigen::Index c = 0; c < P; ++c) jacobian(r, c) = normal(random);
        Eigen::VectorXd weights(n);
        for (Eigen::Index r = 0; r < n; ++r) weights[r] = 0.5 + std::abs(normal(random));
        middle = Eigen::VectorXd(15);
        for (auto& v : middle) v = normal(random);
        solver.jacobian = jacobian;
        solver.weights = weights;
        solver.predicted = Eigen::VectorXd::Zero(n);
        solver.measurement_sizes = std::vector<std::size_t>(ends.back(), 1);
        std::vector<std::size_t> offsets(ends.back());
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            offsets[k] = k;
            solver.time_order.push_back(k);
        }
        solver.measurement_offsets = offsets;
        solver.normalized_observations = std::vector<bodies::Observation>{};
    }

    // The middle group's residuals times `scale`.
    void scale_middle(double scale) {
        Eigen::VectorXd measured = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(ends.back()));
        measured.segment(40, 15) = scale * middle;
        solver.measurements = measured;
    }

    // The definition: e_gᵀ (I − H_gg)⁻¹ e_g of the whitened problem, with H = A (AᵀA)⁻¹ Aᵀ, formed
    // densely over the middle group's channels.
    double middle_statistic() const {
        const Eigen::VectorXd root = solver.weights->cwiseSqrt();
        const Eigen::MatrixXd a = root.asDiagonal() * *solver.jacobian;
        const Eigen::MatrixXd hat = a * (a.transpose() * a).inverse() * a.transpose();
        const Eigen::MatrixXd left_out = Eigen::MatrixXd::Identity(15, 15) - hat.block(40, 40, 15, 15);
        const Eigen::VectorXd e = root.segment(40, 15).cwiseProduct(solver.measurements->segment(40, 15));
        return e.dot(left_out.ldlt().solve(e));
    }
};

TEST(GroupConsistency, AGroupIsRefusedExactlyWhereItsLeftOutResidualPassesTheChiSquarePoint) {
    ThreeGroups problem;
    problem.scale_middle(1.0);
    const double limit = estimation::chi_square_upper_999(15.0);
    const double scale = std::sqrt(limit / problem.middle_statistic());
    for (const auto& [factor, fits] : {std::pair{0.999, true}, {1.001, false}, {0.0, true}, {3.0, false}}) {
        problem.scale_middle(scale * factor);
        EXPECT_EQ(estimation::groups_fit_one_orbit(problem.solver, problem.ends), fits) << factor;
    }
}

TEST(GroupConsistency, AGroupTheOthersCannotPredictIsNotJudged) {
    // Only the middle group sees the last parameter: the others leave it free, so nothing predicts
    // the middle group and it passes however large its residuals.
    ThreeGroups problem;
    problem.solver.jacobian->col(ThreeGroups::P - 1).setZero();
    problem.solver.jacobian->col(ThreeGroups::P - 1).segment(40, 15).setOnes();
    problem.scale_middle(1e3);
    EXPECT_TRUE(estimation::groups_fit_one_orbit(problem.solver, problem.ends));
}

}  // namespace
