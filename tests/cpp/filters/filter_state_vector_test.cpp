/*
 * Checks the helpers that build and transform the filter state. Cartesian states convert to
 * equinoctial elements and back, with drag and SRP parameters passed through unconverted.
 * Equinoctial deltas are added with the eccentricity vector capped and the angle wrapped. Other
 * tests cover parameter variance seeding, finite-difference steps, non-finite checks with their
 * message, matrix resizing, stable sorting of observations by epoch, and the error for a state
 * without velocity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "elements/keplerian_type.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "filter_fixture.hpp"

namespace filter_state_vector_test {

using namespace tarvelo;
using namespace tarvelo::estimation;
constexpr double MU = elements::EGM96_EARTH_MU;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

TEST(FilterStateVector, EquinoctialRoundTripKeepsParametersBitForBit) {
    // Both flags on give an eight-element vector; entries 6 and 7 are then set to values such as
    // one ulp above 1.3, so exact equality afterwards shows the parameters are copied, not
    // converted.
    Eigen::VectorXd c = *state_vector_from_cartesian(test::LEO_TRUTH, true, true, 2.2, 1.3);
    ASSERT_EQ(c.size(), 8);
    c[6] = 0.1 + 1e-17;
    c[7] = std::nextafter(1.3, 2.0);
    const auto e = *cartesian_vector_to_equinoctial(c, test::T0, MU);
    const auto back = *equinoctial_vector_to_cartesian(e, test::T0, MU);
    // A round trip keeps position within 1e-8 km and velocity within 1e-11 km/s.
    EXPECT_LT((back.head<3>() - c.head<3>()).norm(), 1e-8);
    EXPECT_LT((back.segment<3>(3) - c.segment<3>(3)).norm(), 1e-11);
    EXPECT_EQ(back[6], c[6]);
    EXPECT_EQ(back[7], c[7]);
    // Element 5 comes out in [0, 2π).
    EXPECT_GE(e[5], 0.0);
    EXPECT_LT(e[5], TWO_PI);
}

TEST(FilterStateVector, CircularEquatorialOrbitPutsThePhaseInTheMeanAnomaly) {
    Eigen::VectorXd e(6);
    // A circular equatorial orbit of a = 7000 km with the angle at 1 rad, so the position's polar
    // angle must equal that angle.
    e << 7000.0, 0.0, 0.0, 0.0, 0.0, 1.0;
    const auto c = *equinoctial_vector_to_cartesian(e, test::T0, MU);
    EXPECT_NEAR(std::atan2(c[1], c[0]), 1.0, 1e-12);
    const auto again = *cartesian_vector_to_equinoctial(c, test::T0, MU);
    EXPECT_NEAR(again[5], 1.0, 1e-12);
}

TEST(FilterStateVector, RegularisationAndDelta) {
    Eigen::VectorXd x(7);
    x << 7000.0, 0.6, 0.8, 0.1, 0.2, 1.0, 3.0;
    Eigen::VectorXd d = Eigen::VectorXd::Zero(7);
    d[1] = 0.12;
    d[2] = 0.16;  // |(af, ag)| becomes 1.2
    // The eccentricity vector goes from (0.6, 0.8) to (0.72, 0.96), of magnitude 1.2; it is cut to
    // 0.999999 with its direction kept, and the zero delta leaves element 6 at 3.0.
    const auto y = equinoctial_add_delta(x, d);
    EXPECT_DOUBLE_EQ(std::hypot(y[1], y[2]), 0.999999);
    EXPECT_DOUBLE_EQ(y[2] / y[1], 0.8 / 0.6);
    EXPECT_EQ(y[6], 3.0);
    // Regularising raises a = 0.3 to 1.0 and wraps the angle into [0, 2π): -0.1 becomes 2π - 0.1,
    // and 7 becomes 7 - 2π.
    for (const auto& [l, wrapped] : std::vector<std::pair<double, double>>{{-0.1, TWO_PI - 0.1}, {7.0, 7.0 - TWO_PI}}) {
        Eigen::VectorXd z = x;
        z[0] = 0.3;
        z[5] = l;
        regularize_equinoctial_state(z);
        EXPECT_EQ(z[0], 1.0);
        EXPECT_DOUBLE_EQ(z[5], wrapped);
    }
    EXPECT_NEAR(wrap_signed_angle(0.001 - (TWO_PI - 0.001)), 0.002, 1e-15);  // not near -2π
    // π maps to -π, so the signed range is [-π, π).
    EXPECT_EQ(wrap_signed_angle(std::numbers::pi), -std::numbers::pi);
}

TEST(FilterStateVector, ParameterVariancesStepsAndFiniteChecks) {
    Eigen::MatrixXd p = Eigen::MatrixXd::Identity(7, 7);
    p(6, 6) = 0.0;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(7);
    x[6] = 2.2;
    // A zero drag variance is seeded from the coefficient: 2.2 gives 1.21, which is (0.5·2.2)²,
    // and a zero coefficient gets 1e-4 instead.
    seed_parameter_variances(p, x, true, false);
    EXPECT_DOUBLE_EQ(p(6, 6), 1.21);
    p(6, 6) = 0.0;
    x[6] = 0.0;
    seed_parameter_variances(p, x, true, false);
    EXPECT_DOUBLE_EQ(p(6, 6), 1e-4);

    // With both parameters on and 2.0 as the last argument, step 6 is 1e-4 and step 7 is 1.0, half
    // of 2.0.
    const auto steps = finite_difference_steps(true, true, std::nullopt, 2.0);
    ASSERT_EQ(steps.size(), 8);
    EXPECT_EQ(steps[6], 1e-4);
    EXPECT_EQ(steps[7], 1.0);

    Eigen::MatrixXd bad = Eigen::MatrixXd::Identity(2, 2);
    bad(0, 1) = std::nan("");
    // 43,200 s in nanoseconds is half a day, so the message prints MJD 60000.500000.
    const auto noon = time::ModifiedJulianDate::from_parts(60000, 43'200'000'000'000, time::TimeSystem::UTC);
    EXPECT_EQ(check_matrix_finite("predict: predicted covariance", bad, noon).error(),
              "predict: predicted covariance is non-finite (NaN or infinity) at MJD 60000.500000");
    // Growing 6×6 to 7×7 pads the new row with zeros.
    EXPECT_EQ(resize_square_matrix(Eigen::MatrixXd::Ones(6, 6), 7).bottomRows(1).sum(), 0.0);
}

TEST(FilterStateVector, NormalisedObservationsKeepTiesInOrder) {
    auto obs = test::arc_observations(test::numerical_satellite("t", test::LEO_TRUTH), 3, 60.0);
    // Both epochs of obs[2] are moved onto obs[0]'s epoch to create a tie.
    obs[2].topocentric_state.epoch = obs[0].epoch();
    obs[2].topocentric_state.origin_state.epoch = obs[0].epoch();
    // The sort is stable: from input order obs[1], obs[0], obs[2], the tied pair keeps obs[0]
    // before obs[2], and obs[1] goes last.
    const auto sorted = *normalize_observations({obs[1], obs[0], obs[2]});
    EXPECT_EQ(sorted[0].id, obs[0].id);
    EXPECT_EQ(sorted[1].id, obs[2].id);
    EXPECT_EQ(sorted[2].id, obs[1].id);

    elements::CartesianState no_velocity = test::LEO_TRUTH;
    no_velocity.velocity.reset();
    // A state without velocity cannot fill the six-element vector, so it is refused with this
    // message.
    EXPECT_EQ(state_vector_from_cartesian(no_velocity, false, false, 0, 0).error(), "state is missing velocity");
}

}  // namespace filter_state_vector_test
