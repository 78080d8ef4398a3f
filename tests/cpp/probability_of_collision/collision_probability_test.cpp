// The methods over whole covariance records: which block each uses and the order of the checks.
#include <gtest/gtest.h>

#include "encounter.hpp"
#include "events/probability_of_collision/collision_probability.hpp"

namespace tarvelo::events {
namespace {

using elements::CovarianceMatrix;
using elements::CovarianceType;

CovarianceMatrix inertial(int n, double position_sigma) {
    // An n×n inertial covariance with a 1e-8 diagonal and a position block of sigma² on its
    // top-left 3×3 corner.
    Eigen::MatrixXd m = Eigen::MatrixXd::Identity(n, n) * 1e-8;
    m.topLeftCorner<3, 3>() = position_sigma * position_sigma * Eigen::Matrix3d::Identity();
    return {m, CovarianceType::InertialJ2000};
}

TEST(CollisionProbability, UsesTheLeadingBlocks) {
    const auto [a, b] = test::crossing(0.05, 0.02);
    // Two 6×6 covariances serve as the baseline that wider matrices must match exactly.
    const auto six = get_probability_of_collision_report(a, b, inertial(6, 0.1), inertial(6, 0.1), 10.0, 10.0);
    auto eight = inertial(8, 0.1);
    eight.matrix(7, 0) = eight.matrix(0, 7) = 123.0;  // outside the blocks used
    // Both matrices are wider than 6×6, and one has a large off-block term, yet the probability is
    // bit-equal to the 6×6 result, so only the leading blocks are read.
    const auto wide = get_probability_of_collision_report(a, b, eight, inertial(7, 0.1), 10.0, 10.0);
    ASSERT_TRUE(six && wide);
    EXPECT_EQ(six->probability, wide->probability);
    EXPECT_GT(six->probability, 0.0);
    const auto square =
        get_probability_of_collision_report(a, b, inertial(6, 0.1), inertial(6, 0.1), 10.0, 10.0, HBRShape::Square);
    // The square hard-body shape gives a larger probability than the default shape in the same
    // geometry.
    EXPECT_GT(square->probability, six->probability);
    MonteCarloPcSettings s;
    s.samples = 1000;
    // The Monte Carlo method also accepts an 8×8 and a 6×6 covariance together.
    EXPECT_TRUE(get_monte_carlo_probability_of_collision(a, b, eight, inertial(6, 0.1), 10.0, 10.0, s));
    const auto sweep = get_probability_of_collision_sensitivity(a, b, eight, eight, 10.0, 10.0, {});
    ASSERT_TRUE(sweep);
    // The sweep's nominal point equals the report's probability exactly.
    EXPECT_EQ(sweep->nominal_probability, six->probability);
}

TEST(CollisionProbability, InputChecksComeFirst) {
    const auto [a, b] = test::crossing(0.05, 0.02);
    const CovarianceMatrix relative{Eigen::MatrixXd::Identity(6, 6), CovarianceType::Relative};
    const CovarianceMatrix small{Eigen::MatrixXd::Identity(5, 5), CovarianceType::InertialJ2000};
    // A covariance-type fault is reported before a settings fault.
    EXPECT_TRUE(get_probability_of_collision_sensitivity(a, b, relative, relative, 10.0, 10.0, {5.0, 10.0, 3})
                    .error()
                    .starts_with("covariance matrices must be CovarianceType::Inertial; turn a Relative (RTN) "));
    MonteCarloPcSettings s;
    s.samples = 10;
    // The size check needs at least 6×6 and names both sizes in its message.
    EXPECT_EQ(get_monte_carlo_probability_of_collision(a, b, small, inertial(6, 0.1), 10.0, 10.0, s).error(),
              "covariance matrices must be at least 6x6; got 5x5 and 6x6");
    // A zero hard-body radius is refused.
    EXPECT_EQ(get_probability_of_collision_report(a, b, inertial(6, 0.1), inertial(6, 0.1), 0.0, 10.0).error(),
              "hard-body radii must be positive finite numbers (meters)");
    auto still = b;
    // Removing the second state's velocity is refused by name.
    still.velocity.reset();
    EXPECT_EQ(get_probability_of_collision_report(a, still, inertial(6, 0.1), inertial(6, 0.1), 1.0, 1.0).error(),
              "state_b must have a velocity");
    auto twin = b;
    // Equal velocities give a zero relative velocity, leaving no encounter plane.
    twin.velocity = a.velocity;
    EXPECT_EQ(get_probability_of_collision_report(a, twin, inertial(6, 0.1), inertial(6, 0.1), 1.0, 1.0).error(),
              "relative velocity magnitude is zero — encounter plane undefined");
}

TEST(CollisionProbability, StatesThatCannotReachTheCovarianceFrameAreRefused) {
    // RIC states pass the shared-frame check but have no way into an inertial frame.
    auto [a, b] = test::crossing(0.05, 0.02);
    a.reference_frame = b.reference_frame = frames::ReferenceFrame::RIC;
    const std::string text = "states in RIC cannot be carried into the covariance frame J2000: "
                             "Unsupported reference frame transformation from RIC to J2000";
    // All three methods refuse with the same text, which combines the frame-transformation error
    // with the covariance frame.
    EXPECT_EQ(get_probability_of_collision_report(a, b, inertial(6, 0.1), inertial(6, 0.1), 10.0, 10.0).error(), text);
    EXPECT_EQ(get_probability_of_collision_sensitivity(a, b, inertial(6, 0.1), inertial(6, 0.1), 10.0, 10.0, {}).error(),
              text);
    EXPECT_EQ(get_monte_carlo_probability_of_collision(a, b, inertial(6, 0.1), inertial(6, 0.1), 10.0, 10.0, {}).error(),
              text);
}

}  // namespace
}  // namespace tarvelo::events
