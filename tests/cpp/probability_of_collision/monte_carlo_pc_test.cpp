// Monte Carlo Pc: the published SplitMix64 stream, chunk seeding independent of scheduling,
// agreement with the encounter-plane value, the two-body window-edge count, the Wilson
// interval and the failures.
#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Cholesky>

#include "encounter.hpp"
#include "events/probability_of_collision/monte_carlo_pc.hpp"
#include "events/probability_of_collision/monte_carlo_sampling.hpp"
#include "events/probability_of_collision/probability_of_collision_2d.hpp"

namespace tarvelo::events {
namespace {

using Matrix6 = Eigen::Matrix<double, 6, 6>;

// Builds a 6x6 covariance with no correlations: each position variance is position_sigma squared
// and each velocity variance is velocity_sigma squared, so diagonal(0.1, 1e-4) puts 0.01 on the
// first three diagonal entries and 1e-8 on the last three.
Matrix6 diagonal(double position_sigma, double velocity_sigma) {
    Matrix6 m = Matrix6::Zero();
    m.diagonal() << Eigen::Vector3d::Constant(position_sigma * position_sigma),
        Eigen::Vector3d::Constant(velocity_sigma * velocity_sigma);
    return m;
}

TEST(SplitMix64, PublishedStream) {
    // Rosetta Code, "Pseudo-random numbers/Splitmix64", seed 1234567.
    SplitMix64 rng{1234567};
    // The first five outputs from seed 1234567 must match these values exactly, so any change to
    // the generator's arithmetic, or to how next() advances its state, breaks the match.
    for (const std::uint64_t expected : {6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL,
                                         4593380528125082431ULL, 16408922859458223821ULL})
        EXPECT_EQ(rng.next(), expected);
}

TEST(MonteCarloSampling, ChunksAndSeeds) {
    // These counts imply 65,536 samples per chunk: 65,537 samples make two chunks, and the second
    // holds the single leftover sample.
    EXPECT_EQ(mc_chunk_count(65'537), 2u);
    EXPECT_EQ(mc_chunk(65'537, 9, 1).samples, 1u);
    // Chunk 1 of 70,000 samples holds 70,000 - 65,536 = 4,464.
    EXPECT_EQ(mc_chunk(70'000, 9, 1).samples, 4'464u);
    // Any count a caller asks for is cut arithmetically; chunks are made batch by batch, never all at once.
    constexpr std::uint64_t most = ~std::uint64_t{0};
    // The largest count is not a multiple of 65,536, so one partial chunk is added to the
    // quotient; that last chunk, index most / 65,536, holds the remainder 65,535.
    EXPECT_EQ(mc_chunk_count(most), most / 65'536 + 1);
    EXPECT_EQ(mc_chunk(most, 9, most / 65'536).samples, most % 65'536);
    // Chunk k's stream seed is the (k+1)th output of a SplitMix64 seeded with the run seed, so a
    // chunk's samples depend only on the seed and k, not on the worker that draws them.
    SplitMix64 seeds{9};
    EXPECT_EQ(mc_chunk(70'000, 9, 0).stream_seed, seeds.next());
    EXPECT_EQ(mc_chunk(70'000, 9, 1).stream_seed, seeds.next());
    // Counts do not depend on how chunks are grouped or ordered for the pool.
    const LinearRelativeEnvironment env{{0.01, 0.0, 0.0}, 0.05 * Eigen::Matrix3d::Identity(), {0, 0, 10}, 0.02 * 0.02};
    std::vector<McSampleChunk> all;
    // 300,000 samples give five chunks: four full ones and one of 300,000 - 4 x 65,536 = 37,856.
    for (std::uint64_t k = 0; k < mc_chunk_count(300'000); ++k) all.push_back(mc_chunk(300'000, 42, k));
    const auto together = monte_carlo_linear_relative_hits(env, all);
    std::vector<McSampleChunk> reversed(all.rbegin(), all.rend());
    const auto backwards = monte_carlo_linear_relative_hits(env, reversed);
    for (std::size_t k = 0; k < all.size(); ++k) {
        // Each chunk run alone must count what it counted in the full list, and the reversed list
        // must return the same counts in reversed positions.
        EXPECT_EQ(monte_carlo_linear_relative_hits(env, {all[k]})[0], together[k]);
        EXPECT_EQ(backwards[all.size() - 1 - k], together[k]);
    }
}

TEST(MonteCarloPc, LinearAgreesWithTheEncounterPlaneWithinWilson) {
    struct Case {
        double miss_radial, miss_cross, sigma, radius_m;
    };
    for (const auto& c : {Case{0.05, 0.02, 0.1, 20.0}, Case{0.3, -0.1, 0.2, 15.0}, Case{0.0, 0.0, 0.05, 10.0}}) {
        const auto [a, b] = test::crossing(c.miss_radial, c.miss_cross);
        // Both objects get the same covariance, so the relative covariance is cov + cov; the
        // encounter-plane value uses its position block.
        const Matrix6 cov = diagonal(c.sigma, 1e-4);
        // radius_m is doubled and turned from metres into kilometres, so 20.0 gives a combined
        // radius of 0.04.
        const double radius = 2.0 * c.radius_m / 1000.0;
        const Eigen::Vector3d r = b.position.to_eigen() - a.position.to_eigen();
        const Eigen::Vector3d v = b.velocity->to_eigen() - a.velocity->to_eigen();
        const double analytic =
            probability_of_collision_2d(r, v, (cov + cov).topLeftCorner<3, 3>(), HBRShape::Circle, radius)->probability;
        MonteCarloPcSettings s;
        s.samples = 400'000;
        // A 0.999 level widens the interval, so the three comparisons with the analytic value
        // rarely fail by chance.
        s.confidence_level = 0.999;
        const auto mc = monte_carlo_probability_of_collision(a, b, cov, cov, s, radius);
        ASSERT_TRUE(mc) << mc.error();
        EXPECT_LE(mc->confidence_interval.first, analytic) << c.miss_radial;
        EXPECT_GE(mc->confidence_interval.second, analytic) << c.miss_radial;
        EXPECT_EQ(mc->samples, 400'000u);
        // The point estimate is exactly hits divided by samples.
        EXPECT_DOUBLE_EQ(mc->probability, static_cast<double>(mc->hits) / 400'000.0);
        // Reproducible with the seed, changed by another seed.
        EXPECT_EQ(monte_carlo_probability_of_collision(a, b, cov, cov, s, radius)->hits, mc->hits);
        s.seed += 1;
        // With 400,000 samples, two seeds giving the same hit count is unlikely, so a changed
        // count shows that the seed reaches the sampler.
        EXPECT_NE(monte_carlo_probability_of_collision(a, b, cov, cov, s, radius)->hits, mc->hits);
    }
}

TEST(MonteCarloPc, TwoBodyAgreesWithLinearForAFastEncounter) {
    // At 14.5 km/s the encounter lasts milliseconds: curvature is negligible and the two models agree.
    const auto [a, b] = test::crossing(0.05, 0.0);
    const Matrix6 cov = diagonal(0.1, 1e-5);
    MonteCarloPcSettings s;
    s.samples = 20'000;
    s.motion = PcSampleMotion::TwoBody;
    // The two-body model needs a positive half window; 2 s is far longer than the milliseconds the
    // crossing takes.
    s.half_window = time::TimeSpan::from_seconds(2.0);
    const auto two_body = monte_carlo_probability_of_collision(a, b, cov, cov, s, 0.04);
    ASSERT_TRUE(two_body) << two_body.error();
    const Eigen::Vector3d r = b.position.to_eigen() - a.position.to_eigen();
    const Eigen::Vector3d v = b.velocity->to_eigen() - a.velocity->to_eigen();
    const double analytic =
        probability_of_collision_2d(r, v, (2.0 * cov).topLeftCorner<3, 3>(), HBRShape::Circle, 0.04)->probability;
    EXPECT_LE(two_body->confidence_interval.first, analytic);
    EXPECT_GE(two_body->confidence_interval.second, analytic);
    EXPECT_EQ(two_body->motion, PcSampleMotion::TwoBody);
}

TEST(MonteCarloPc, TwoBodyCountsMissesStillClosingAtTheWindowEdge) {
    const auto counts = [](const Eigen::Matrix<double, 6, 1>& a, const Eigen::Matrix<double, 6, 1>& b,
                           const Matrix6& cov) {
        // The two-body environment takes lower Cholesky factors rather than covariances, so each
        // 6x6 covariance must be positive-definite for llt() to give one.
        const Matrix6 factor = cov.llt().matrixL();
        const TwoBodyEnvironment env{a, b, factor, factor, 900.0, 0.02 * 0.02};
        // One chunk of 2,000 samples with seed 5; that is fewer than 65,536, so chunk 0 holds them
        // all.
        return monte_carlo_two_body_hits(env, {mc_chunk(2000, 5, 0)})[0];
    };
    Eigen::Matrix<double, 6, 1> geo_a, geo_b, leo_a, leo_b;
    // Co-located GEO objects drifting 3 cm/s apart: most samples are still closing at +/-900 s.
    geo_a << 42164.0, 0.0, 0.0, 0.0, 3.0747, 0.0;
    // geo_b starts 0.03 km out of plane, and its velocity differs from geo_a's by 2e-5 in both x
    // and y, about 2.8e-5 km/s or 3 cm/s.
    geo_b << 42164.0, 0.0, 0.03, 2e-5, 3.07472, 0.0;
    const McChunkCounts slow = counts(geo_a, geo_b, diagonal(0.1, 1e-5));
    EXPECT_GT(slow.on_edge, 1000u);
    // A sample counted on the edge is not also a hit, so the two together cannot exceed the 2,000
    // drawn.
    EXPECT_LE(slow.hits + slow.on_edge, 2000u);
    // A 14.5 km/s LEO crossing reaches its closest approach within milliseconds of TCA.
    const auto [a, b] = test::crossing(0.05, 0.0);
    leo_a << a.position.to_eigen(), a.velocity->to_eigen();
    leo_b << b.position.to_eigen(), b.velocity->to_eigen();
    const McChunkCounts fast = counts(leo_a, leo_b, diagonal(0.1, 1e-5));
    EXPECT_EQ(fast.on_edge, 0u);
    EXPECT_GT(fast.hits, 0u);
}

TEST(MonteCarloPc, WilsonInterval) {
    // 10 hits in 100 samples at 95% give an interval that is not symmetric about 0.1: it runs from
    // about 0.055 to 0.174.
    const auto [low, high] = wilson_score_interval(10, 100, 0.95);
    EXPECT_NEAR(low, 0.05523, 5e-5);
    EXPECT_NEAR(high, 0.17437, 5e-5);
    EXPECT_NEAR(normal_quantile(0.975), 1.959963985, 2e-9);
    EXPECT_NEAR(normal_quantile(0.001), -3.090232306, 5e-9);
    EXPECT_NEAR(normal_quantile(0.999), 3.090232306, 5e-9);
    // With no hits the lower bound is exactly zero while the upper bound stays positive, so a zero
    // count still reports some risk.
    const auto none = wilson_score_interval(0, 1000, 0.95);
    EXPECT_EQ(none.first, 0.0);
    EXPECT_GT(none.second, 0.0);
    EXPECT_DOUBLE_EQ(wilson_score_interval(1000, 1000, 0.95).second, 1.0);
}

// Each step repairs the previous failure before causing the next, so the assertions also fix the
// order in which the checks run.
TEST(MonteCarloPc, FailuresInOrder) {
    const auto [a, b] = test::crossing(0.05, 0.0);
    const Matrix6 cov = diagonal(0.1, 1e-4);
    // ca replaces object A's covariance only; object B always gets cov.
    const auto text = [&](MonteCarloPcSettings s, double radius = 0.02, const Matrix6& ca = diagonal(0.1, 1e-4)) {
        const auto r = monte_carlo_probability_of_collision(a, b, ca, cov, s, radius);
        return r ? std::string("ok") : r.error();
    };
    MonteCarloPcSettings s;
    s.samples = 999;
    EXPECT_EQ(text(s), "Monte Carlo Pc requires at least 1000 samples; got 999");
    s.samples = 1000;
    EXPECT_EQ(text(s), "ok");
    s.confidence_level = 1.0;
    EXPECT_EQ(text(s), "confidence_level must be in (0, 1); got 1");
    s.confidence_level = 0.95;
    // A zero half window is accepted while the motion is LinearRelative.
    s.half_window = {};
    EXPECT_EQ(text(s), "ok");  // LinearRelative ignores the window
    s.motion = PcSampleMotion::TwoBody;
    EXPECT_EQ(text(s), "half_window must be positive for the TwoBody motion model");
    s.half_window = time::TimeSpan::from_seconds(10.0);
    EXPECT_EQ(text(s, 0.0), "combined hard-body radius must be a positive finite number");
    // A zero 6x6 for object A fails its per-object check before any combined check.
    EXPECT_EQ(text(s, 0.02, Matrix6::Zero()), "object A 6x6 covariance must be positive-definite");
    s.motion = PcSampleMotion::LinearRelative;
    // Under LinearRelative the per-object check does not fire for -cov; instead the combined
    // position covariance, -cov + cov = 0, is refused.
    EXPECT_EQ(text(s, 0.02, -cov), "combined position covariance must be positive-definite");
    auto still = a;
    still.velocity.reset();
    // The velocity check fails even though the settings and covariances pass.
    EXPECT_EQ(monte_carlo_probability_of_collision(still, b, cov, cov, s, 0.02).error(), "state_a must have a velocity");
    // Equal velocities score the full distance instead of failing.
    auto twin = b;
    // twin takes a's velocity, so the relative velocity is zero.
    twin.velocity = a.velocity;
    EXPECT_TRUE(monte_carlo_probability_of_collision(a, twin, cov, cov, s, 0.02));
}

}  // namespace
}  // namespace tarvelo::events
