/*
 * Checks cholesky_with_eigen_floor, which returns a lower Cholesky factor of the symmetric mean of
 * its input, and symmetrize_matrix, which forms that mean. A positive-definite input gets exactly
 * the factor Eigen's LLT gives. Eigenvalues too small are lifted to a floor, 1e-10 times the
 * largest eigenvalue. When no positive eigenvalue remains, the floor is the smallest normal double
 * instead. A NaN or infinite entry gives no factor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Eigen/Eigenvalues>

#include "estimation/filters/covariance_repair.hpp"

namespace {

using tarvelo::estimation::cholesky_with_eigen_floor;
using tarvelo::estimation::symmetrize_matrix;
// About 2.2e-308; its square root, about 1.5e-154, is the factor entry expected when the absolute
// floor applies.
constexpr double DBL_MIN_NORMAL = std::numeric_limits<double>::min();

TEST(CovarianceRepair, PositiveDefiniteMatrixGetsItsPlainFactor) {
    Eigen::MatrixXd p(3, 3);
    p << 4, 2, 0.4, 2, 5, 1, 0.4, 1, 3;
    const auto l = cholesky_with_eigen_floor(p);
    ASSERT_TRUE(l);
    // Exact equality with LLT means no repair step touches a matrix that is already positive
    // definite.
    const Eigen::MatrixXd plain = Eigen::LLT<Eigen::MatrixXd>(p).matrixL();
    EXPECT_EQ(*l, plain);
}

TEST(CovarianceRepair, AsymmetricMatrixIsFactoredAsItsSymmetricMean) {
    Eigen::MatrixXd p(2, 2);
    p << 4, 1, 3, 5;
    // The mean of p and its transpose: each off-diagonal becomes (1 + 3) / 2 = 2.
    EXPECT_EQ(symmetrize_matrix(p), (Eigen::MatrixXd(2, 2) << 4, 2, 2, 5).finished());
    const auto l = cholesky_with_eigen_floor(p);
    ASSERT_TRUE(l);
    EXPECT_TRUE(((*l) * l->transpose()).isApprox(symmetrize_matrix(p), 1e-15));
}

TEST(CovarianceRepair, SlightlyNegativeEigenvalueIsLiftedToTheRelativeFloor) {
    // Diagonal, so the spectrum is exact (a rotated copy would bury -1e-20 in rounding).
    const Eigen::MatrixXd p = Eigen::Vector3d(1.0, 0.7, -1e-20).asDiagonal();
    const auto l = cholesky_with_eigen_floor(p);
    ASSERT_TRUE(l);
    const Eigen::MatrixXd repaired = (*l) * l->transpose();
    Eigen::VectorXd lambda = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(repaired).eigenvalues();
    // The -1e-20 eigenvalue rises to 1e-10, that is 1e-10 times the largest eigenvalue 1.0, while
    // 0.7 and 1.0 stay as they were.
    EXPECT_DOUBLE_EQ(lambda[0], 1e-10);
    EXPECT_DOUBLE_EQ(lambda[1], 0.7);
    EXPECT_DOUBLE_EQ(lambda[2], 1.0);
}

TEST(CovarianceRepair, NonPositiveSpectraTakeTheAbsoluteFloor) {
    Eigen::MatrixXd minus_one(1, 1);
    minus_one << -1.0;
    const auto l = cholesky_with_eigen_floor(minus_one);
    ASSERT_TRUE(l);
    // With -1 as the only eigenvalue there is nothing positive to scale by, so the entry becomes
    // √DBL_MIN_NORMAL exactly.
    EXPECT_EQ((*l)(0, 0), std::sqrt(DBL_MIN_NORMAL));
    for (const Eigen::MatrixXd& p : {Eigen::MatrixXd(Eigen::MatrixXd::Zero(3, 3)),
                                     Eigen::MatrixXd(-2.0 * Eigen::MatrixXd::Identity(3, 3))}) {
        const auto factor = cholesky_with_eigen_floor(p);
        ASSERT_TRUE(factor);
        // Zero and -2I take the same floor, compared within 0.1 % because the 3×3
        // eigen-decomposition adds rounding.
        EXPECT_NEAR((*factor)(0, 0), std::sqrt(DBL_MIN_NORMAL), 1e-3 * std::sqrt(DBL_MIN_NORMAL));
    }
}

TEST(CovarianceRepair, NonFiniteEntriesGiveNoFactor) {
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Eigen::MatrixXd p = Eigen::MatrixXd::Identity(3, 3);
        // One bad off-diagonal is enough to refuse the matrix.
        p(1, 2) = bad;
        EXPECT_FALSE(cholesky_with_eigen_floor(p));
    }
}

}  // namespace
