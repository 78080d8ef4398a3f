/*
 * Checks covariance_at_epoch, which carries a covariance from the state's epoch to a target epoch
 * by one of three routes chosen by PerformancePriority, and draw_gaussian_samples, which serves
 * the sampling routes. The first test flies the same prior one orbit by every route and compares
 * the diagonals, with tolerances set by each route's approximation error. It also checks that a
 * sampled run repeats exactly. The second test covers a zero interval, the size check, parameters
 * beyond the six orbital states, Relative matrices and non-finite input. The third checks seeded
 * draws and the sample-count cap.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "estimation/filters/covariance_propagation.hpp"
#include "filter_fixture.hpp"

namespace {

using namespace tarvelo;
using elements::CovarianceMatrix;
using elements::CovarianceType;
using estimation::covariance_at_epoch;

// Diagonal prior in km² and km²/s² with one 0.5 correlation between x position and y velocity, so
// the routes must also carry an off-diagonal term.
CovarianceMatrix prior() {
    Eigen::VectorXd v(6);
    v << 0.04, 0.09, 0.01, 4e-8, 1e-8, 9e-8;  // 0.2, 0.3, 0.1 km and 0.2, 0.1, 0.3 m/s
    Eigen::MatrixXd p = v.asDiagonal();
    // Both halves are set so the matrix stays symmetric, and a 0.5 correlation keeps it positive
    // definite; the entry is 0.5·√(0.04·1e-8) = 1e-5.
    p(0, 4) = p(4, 0) = 0.5 * std::sqrt(v[0] * v[4]);
    return {p, CovarianceType::InertialTeme};
}

TEST(CovariancePropagation, ThreeRoutesAgreeOverOneOrbit) {
    const auto sat = test::numerical_satellite("leo", test::LEO_TRUTH);
    // One revolution by Kepler's third law, T = 2π√(a³/μ), using the 6878 km semi-major axis the
    // fixture gives LEO_TRUTH.
    const double period = 2.0 * M_PI * std::sqrt(std::pow(6878.0, 3) / test::MU);
    const auto target = test::at(period);
    const auto speed = covariance_at_epoch(sat, test::LEO_TRUTH, prior(), target, PerformancePriority::Speed);
    const auto balanced = covariance_at_epoch(sat, test::LEO_TRUTH, prior(), target, PerformancePriority::Balanced);
    const auto precision = covariance_at_epoch(sat, test::LEO_TRUTH, prior(), target, PerformancePriority::Precision);
    // Asserted before any dereference, since every route must succeed for the comparisons to mean
    // anything.
    ASSERT_TRUE(speed && balanced && precision);
    for (int i = 0; i < 6; ++i) {
        // The linear Speed route is the reference the other two are measured against.
        const double s = speed->matrix(i, i);
        // The unscented transform of point-mass motion equals the linear map to second order;
        // 1000 samples estimate a variance within about √(2/999) ≈ 4.5 % (1σ).
        EXPECT_NEAR(balanced->matrix(i, i), s, 1e-3 * s) << i;
        // The 20 % bound is about four times the 4.5 % one-sigma sampling error, so the seeded
        // draw should not fail the test by chance.
        EXPECT_NEAR(precision->matrix(i, i), s, 0.2 * s) << i;
    }
    // A repeat Precision call must give a bit-identical matrix, so the sampling route cannot take
    // fresh randomness on each call.
    const auto again = covariance_at_epoch(sat, test::LEO_TRUTH, prior(), target, PerformancePriority::Precision);
    EXPECT_EQ(again->matrix, precision->matrix);
}

TEST(CovariancePropagation, EdgeCasesAndTypes) {
    const auto sat = test::numerical_satellite("leo", test::LEO_TRUTH);
    // LEO_TRUTH is built at T0, so the interval is zero and the prior must come back exactly.
    const auto same = covariance_at_epoch(sat, test::LEO_TRUTH, prior(), test::T0, PerformancePriority::Speed);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->matrix, prior().matrix);

    // Fewer than six rows cannot hold a position and velocity, so the call is refused and the
    // message names the size.
    const CovarianceMatrix small{Eigen::MatrixXd::Identity(5, 5), CovarianceType::InertialTeme};
    EXPECT_EQ(covariance_at_epoch(sat, test::LEO_TRUTH, small, test::T0, PerformancePriority::Speed).error().message(),
              "covariance propagation requires at least a 6x6 matrix, got 5x5");

    // Rows 6 and 7 stand for estimated parameters beyond the orbital state; their variances must
    // come out of a 600 s propagation untouched.
    Eigen::MatrixXd eight = Eigen::MatrixXd::Identity(8, 8) * 1e-6;
    eight(6, 6) = 0.25;
    eight(7, 7) = 0.5;
    const auto wide = covariance_at_epoch(sat, test::LEO_TRUTH, {eight, CovarianceType::InertialTeme}, test::at(600.0),
                                          PerformancePriority::Precision);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->matrix(6, 6), 0.25);
    EXPECT_EQ(wide->matrix(7, 7), 0.5);

    // Converting to Relative needs the reference state; the propagated result must keep that type
    // rather than fall back to inertial.
    const auto relative = prior().to_type(CovarianceType::Relative, test::LEO_TRUTH);
    ASSERT_TRUE(relative);
    const auto moved = covariance_at_epoch(sat, test::LEO_TRUTH, *relative, test::at(600.0), PerformancePriority::Speed);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(moved->covariance_type, CovarianceType::Relative);

    // A matrix without a factor fails the sampling routes and not the linear one.
    Eigen::MatrixXd bad = prior().matrix;
    // A NaN on the diagonal leaves no Cholesky factor to draw samples from.
    bad(2, 2) = std::nan("");
    for (const auto priority : {PerformancePriority::Balanced, PerformancePriority::Precision})
        EXPECT_FALSE(covariance_at_epoch(sat, test::LEO_TRUTH, {bad, CovarianceType::InertialTeme}, test::at(60.0), priority));
}

TEST(GaussianSamples, SeededDrawsAndTheCountBound) {
    // A three-dimensional standard normal with a count of 4; two calls with the same request must
    // give equal draws.
    const estimation::GaussianSamplingRequest request{Eigen::VectorXd::Zero(3), Eigen::MatrixXd::Identity(3, 3), 4, 7};
    const auto a = *estimation::draw_gaussian_samples(request);
    EXPECT_EQ(a, *estimation::draw_gaussian_samples(request));
    ASSERT_EQ(a.size(), 4u);
    auto huge = request;
    // One trillion samples exceeds the cap of one million, so an error string is returned instead
    // of an attempt to allocate them.
    huge.count = 1'000'000'000'000ULL;
    EXPECT_EQ(estimation::draw_gaussian_samples(huge).error(), "sample count must be at most 1000000, got 1000000000000");
}

}  // namespace
