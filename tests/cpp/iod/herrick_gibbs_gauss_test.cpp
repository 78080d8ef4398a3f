/*
 * Checks the Herrick-Gibbs and Gauss initial-orbit solvers against one worked two-body orbit from
 * the fixture header. `middle_velocity_error` feeds in three positions spaced evenly about the
 * worked state and measures, in km/s, how far the solved middle velocity misses the true one. The
 * refusal tests pin each error text and, where one input could trip several checks, which one is
 * reported.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "iod_fixture.hpp"

namespace {

using namespace tarvelo;
using Eigen::Vector3d;
using estimation::GaussIOD;
using estimation::HerrickGibbsIOD;
using test::IOD_MU;
using test::iod_epoch;

elements::CartesianState at(double seconds, const Vector3d& r) {
    elements::CartesianState s;
    s.epoch = iod_epoch(seconds);
    s.position = elements::CartesianVector::from_eigen(r);
    return s;
}

double middle_velocity_error(double spacing) {
    const test::WorkedCase c;
    const HerrickGibbsIOD p{{at(-spacing, test::propagated(c.r, c.v, -spacing)), at(0, c.r),
                             at(spacing, test::propagated(c.r, c.v, spacing))},
                            IOD_MU};
    const auto s = p.solve();
    EXPECT_TRUE(s) << s.error();
    return (s->velocity->to_eigen() - c.v).norm();
}

// A fourth-order error scales as spacing^4, so halving 40 s to 20 s should divide it by 2^4 = 16;
// the 1.5 margin accepts ratios from 14.5 to 17.5.
TEST(HerrickGibbs, TruncationErrorFallsAsTheFourthPowerOfTheSpacing) {
    const double coarse = middle_velocity_error(40.0);
    const double fine = middle_velocity_error(20.0);
    EXPECT_LT(coarse, 1e-6);
    EXPECT_NEAR(coarse / fine, 16.0, 1.5);
}

TEST(HerrickGibbs, RefusalsInTheirOrder) {
    const Vector3d a{7000, 0, 0}, b{7000 * std::cos(0.10471975511965977), 7000 * std::sin(0.10471975511965977), 0};
    const Vector3d c{7000 * std::cos(0.02), 7000 * std::sin(0.02), 0};
    const std::string six_degrees =
        "inter-observation separation exceeds the Herrick-Gibbs small-angle validity bound (0.08726646259971647 "
        "rad): separation12 = ";
    // The separation refusal appears with a valid mu and with a zero mu alike, so separation is
    // checked before mu. Only the prefix is compared because the message ends with the measured
    // separation.
    for (const double mu : {IOD_MU, 0.0}) {
        const auto s = HerrickGibbsIOD{{at(0, a), at(60, b), at(120, b)}, mu}.solve();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().substr(0, six_degrees.size()), six_degrees);
    }
    struct Case {
        HerrickGibbsIOD p;
        std::string text;
    };
    const Case cases[] = {
        {{{at(0, a), at(60, Vector3d::Zero()), at(120, b * 50)}, IOD_MU}, "position vectors must be non-zero"},
        {{{at(0, a), at(60, c), at(120, a)}, 0.0}, "gravitational parameter must be positive"},
        {{{at(0, a), at(60, c), at(60, Vector3d(7000, 200, 0))}, IOD_MU}, "observation epochs must be distinct"},
    };
    for (const auto& k : cases) EXPECT_EQ(k.p.solve().error(), k.text);
    // Out of plane by more than the 0.1 test, shown with its sign.
    const Vector3d up{7000 * std::cos(0.02), 7000 * std::sin(0.02) * 0.3, -1400.0};
    // The middle position is a quarter turn from a, far past the separation bound, yet the
    // coplanarity refusal is expected, so this function tests coplanarity first.
    const auto s = estimation::herrick_gibbs_state(a, Vector3d(0, 7000, 0), up, iod_epoch(0), iod_epoch(60), IOD_MU,
                                                   iod_epoch(120));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().rfind("position vectors are not sufficiently coplanar (test = -0.", 0), 0u) << s.error();
}

// Zero and one iterations must reach the truth as closely as fifty, and the answer is dated at the
// middle sighting, offset 0.
TEST(Gauss, WorkedCaseReachesTheTruth) {
    const test::WorkedCase c;
    for (const std::uint64_t iterations : {50u, 1u, 0u}) {
        const auto s = GaussIOD::solve(c.observations(), iterations, IOD_MU);
        ASSERT_TRUE(s) << s.error();
        EXPECT_LT((s->position.to_eigen() - c.r).norm(), 1e-3) << iterations;
        EXPECT_LT((s->velocity->to_eigen() - c.v).norm(), 1e-6) << iterations;
        EXPECT_EQ(s->epoch, iod_epoch(0));
    }
}

TEST(Gauss, Refusals) {
    const test::WorkedCase c;
    auto obs = c.observations();
    EXPECT_EQ(GaussIOD::solve(obs, 50, 0.0).error(), "gravitational parameter must be positive");
    auto same = obs;
    same[1].epoch = same[0].epoch;
    EXPECT_EQ(GaussIOD::solve(same, 50, IOD_MU).error(), "observation time separations must be non-zero");
    auto flat = obs;
    for (auto& o : flat) o.declination = 0.0;
    EXPECT_EQ(GaussIOD::solve(flat, 50, IOD_MU).error(), "line-of-sight vectors are coplanar (degenerate geometry)");
}

}  // namespace
