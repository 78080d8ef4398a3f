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

// An allowance for the fit model's own error widens the chi-square point by its factor: a group
// missing by twice the plain limit's residuals fits an allowance of 4.01 and is refused at 3.99
// and without one.
TEST(GroupConsistency, AModelErrorAllowanceWidensTheChiSquarePointByItsFactor) {
    ThreeGroups problem;
    problem.scale_middle(1.0);
    const double scale = std::sqrt(estimation::chi_square_upper_999(15.0) / problem.middle_statistic());
    problem.scale_middle(2.0 * scale);
    for (const auto& [allowance, fits] : {std::pair{1.0, false}, {3.99, false}, {4.01, true}, {100.0, true}})
        EXPECT_EQ(estimation::groups_fit_one_orbit(problem.solver, problem.ends, allowance), fits) << allowance;
}

// The upper points against scipy.stats.chi2.isf (Wilson-Hilferty: 3 % lenient at k = 2, closer beyond), at the tails of
// 0.1 % shared among G groups.
TEST(GroupConsistency, ChiSquareUpperPointsAgreeWithScipy) {
    struct Case {
        double k, tail, scipy;
    };
    for (const auto& c : {Case{12, 1e-3 / 35, 42.39521061807007}, Case{15, 1e-3 / 3, 40.88179352816535},
                          Case{8, 1e-3 / 3, 28.876370834633416}, Case{2, 1e-3 / 2, 15.201804919084164},
                          Case{100, 1e-3 / 50, 168.94453096671546}, Case{8, 1e-3, 26.12448155837614}})
        EXPECT_NEAR(estimation::chi_square_upper(c.k, c.tail), c.scipy, 0.035 * c.scipy) << c.k << " " << c.tail;
}

// Residuals of a fit of one object whose orbit model misses every group alike (every channel's
// scatter `scale` times the stated noise) keep every group; one group shifted by `shift` stated
// sigmas per channel on top is refused. Post-fit residuals: the projection of the data off the
// columns of the whitened jacobian.
TEST(GroupConsistency, AGroupIsJudgedAgainstTheScatterOfTheOthers) {
    struct Case {
        double scale, shift;
        bool fits;
    };
    for (const auto& c : {Case{1.0, 0.0, true}, Case{3.0, 0.0, true}, Case{6.0, 0.0, true}, Case{1.0, 3.0, false},
                          Case{3.0, 12.0, false}}) {
        ThreeGroups problem;
        const auto n = static_cast<Eigen::Index>(problem.ends.back());
        std::mt19937_64 random(11);
        std::normal_distribution<double> normal;
        const Eigen::VectorXd root = problem.solver.weights->cwiseSqrt();
        Eigen::VectorXd data(n);  // whitened
        for (Eigen::Index r = 0; r < n; ++r) data[r] = c.scale * normal(random) + (r >= 40 && r < 55 ? c.shift : 0.0);
        const Eigen::MatrixXd a = root.asDiagonal() * *problem.solver.jacobian;
        const Eigen::VectorXd fitted = data - a * (a.transpose() * a).ldlt().solve(a.transpose() * data);
        problem.solver.measurements = fitted.cwiseQuotient(root);
        EXPECT_EQ(estimation::groups_fit_one_orbit(problem.solver, problem.ends), c.fits)
            << "scale " << c.scale << ", shift " << c.shift;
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
