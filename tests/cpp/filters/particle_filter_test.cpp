/*
 * Tests the particle filter's pieces and the filter as a whole. Resampling indices are checked
 * against their weights, along with the weighted median, the outlier-proof kernel covariance,
 * shrink factors, and weight normalisation, masking and tempering. A thin GEO cloud must stay thin
 * through resampling. The cloud covariance inflation is checked against innovation histories
 * solved by hand. End to end, a tracked arc must land near the truth and repeat exactly on a
 * second solve, and settings must be bounded, with errors on misuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>

#include "estimation/filters/covariance_propagation.hpp"
#include "estimation/filters/particle_filter.hpp"
#include "estimation/filters/particle_resampling.hpp"
#include "filter_fixture.hpp"

namespace particle_filter_test {

using namespace tarvelo;
using estimation::ParticleFilter;
using estimation::ResamplingStrategy;

TEST(ParticleResampling, IndexDrawsFollowTheWeights) {
    const std::vector<double> quarter(4, 0.25);
    // With equal weights and N draws, systematic resampling takes each index exactly once,
    // whatever the seed.
    for (std::uint64_t seed : {1ULL, 99ULL, 12345ULL})
        EXPECT_EQ(estimation::resampling_indices(ResamplingStrategy::Systematic, quarter, 4, seed),
                  (std::vector<std::size_t>{0, 1, 2, 3}));
    // A single weight of 1 sends every multinomial draw to index 0.
    EXPECT_EQ(estimation::resampling_indices(ResamplingStrategy::Multinomial, {1.0}, 3, 5),
              (std::vector<std::size_t>(3, 0)));
    // Systematic and stratified-like draws put every count within ±1 of N·wᵢ.
    const std::vector<double> w = {0.05, 0.3, 0.15, 0.4, 0.1};
    const std::size_t n = 1000;
    const auto idx = estimation::resampling_indices(ResamplingStrategy::Systematic, w, n, 42);
    std::vector<int> counts(w.size(), 0);
    for (const auto i : idx) ++counts[i];
    // Each count must be within one of N·wᵢ. For example, weight 0.4 over 1000 draws must give 399
    // to 401.
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_LE(std::abs(counts[i] - n * w[i]), 1.0) << i;
    // Weights summing below 1 pile systematic draws on the last particle.
    const auto short_sum = estimation::resampling_indices(ResamplingStrategy::Systematic, {0.1, 0.1}, 10, 3);
    // Weights summing to 0.2 leave most of the 10 draws past the cumulative sum, and the test
    // expects those on index 1.
    EXPECT_GE(std::count(short_sum.begin(), short_sum.end(), 1u), 8);
}

TEST(ParticleResampling, MediansKernelsAndWeights) {
    // In the first call, value 1 carries half the weight, so it is the median. All-zero or missing
    // weights fall back to the plain median: 2 for {1, 2, 3}, and 2 for {1, 2, 3, 4}.
    EXPECT_EQ(estimation::weighted_median({3, 1, 2}, {0.2, 0.5, 0.3}), 1.0);
    EXPECT_EQ(estimation::weighted_median({3, 1, 2}, {0, 0, 0}), 2.0);
    EXPECT_EQ(estimation::weighted_median({4, 1, 3, 2}, {}), 2.0);

    // One outlier on one axis: the kernel spread there is ~1.4826 MAD, not the sample spread.
    std::vector<Eigen::VectorXd> cloud;
    for (int i = 0; i < 20; ++i) cloud.push_back(Eigen::Vector2d(0.1 * (i % 5), 0.1 * (i % 4)));
    // The last point is moved to 1000 on axis 0 only. Axis 1 has no outlier, so its kernel
    // variance equals the sample variance.
    cloud.back()[0] = 1000.0;
    const std::vector<double> w(20, 0.05);
    const auto mean = estimation::weighted_mean(cloud, w);
    const auto c = estimation::weighted_covariance(cloud, w, mean);
    const auto k = estimation::robust_kernel_covariance(cloud, w, c);
    EXPECT_LT(k(0, 0), 1e-3 * c(0, 0));
    EXPECT_EQ(k(1, 1), c(1, 1));
    const auto a = estimation::kernel_shrink_factors(c, k, 0.5);
    // With factor 0.5, the axis where kernel and sample covariance agree shrinks by sqrt(0.75).
    EXPECT_NEAR(a[1], std::sqrt(0.75), 1e-15);

    // NaN among the weights gives uniform weights, and the masked particle's share goes to the
    // survivor.
    EXPECT_EQ(estimation::normalize_weights({1.0, 3.0}, 2), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(estimation::normalize_weights({std::nan(""), 1.0}, 2), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(estimation::mask_dead_weights({0.5, 0.5}, {true, false}), (std::vector<double>{1.0, 0.0}));
    // Log-likelihoods of 0 and −ln 3 scale equal weights by 1 and 1/3, which renormalise to 0.75
    // and 0.25.
    const auto t = estimation::tempered_weights({0.5, 0.5}, {0.0, -std::log(3.0)}, 2, 1.0);
    EXPECT_NEAR(t[0], 0.75, 1e-15);
}

// A GEO cloud 2 km and 2 m/s wide, but only 10 m thick radially, as a precise range leaves it:
// it spans tens of km of semi-major axis, so in elements it is a curved shell. Resampled, its
// jitter keeps that thickness; jittered in elements it grew to over 300 m.
TEST(ParticleResampling, AThinGeoCloudKeepsItsThickness) {
    const auto geo = test::kepler_state(42164.2, 0.0003, 0.05, 20.0, 30.0, test::T0);
    Eigen::VectorXd x0(6), sigmas(6);
    x0 << geo.position.x, geo.position.y, geo.position.z, geo.velocity->x, geo.velocity->y, geo.velocity->z;
    sigmas << 2.0, 2.0, 2.0, 2e-3, 2e-3, 2e-3;
    const Eigen::Vector3d radial = x0.head<3>().normalized();
    auto cloud = *estimation::draw_gaussian_samples({x0, sigmas.asDiagonal(), 1000, 7});
    for (auto& p : cloud) {
        const double depth = radial.dot(p.head<3>() - x0.head<3>());
        // Each point's radial offset d becomes 0.01·d/2. A radial sigma of 2 km shrinks to 0.01
        // km, which is 10 m.
        p.head<3>() += (0.01 * depth / 2.0 - depth) * radial;
    }
    // The thickness is the RMS radial offset from x0.
    const auto thickness = [&](const std::vector<Eigen::VectorXd>& particles) {
        double sum = 0.0;
        for (const auto& p : particles) sum += std::pow(radial.dot(p.head<3>() - x0.head<3>()), 2);
        return std::sqrt(sum / static_cast<double>(particles.size()));
    };
    ASSERT_NEAR(thickness(cloud), 0.01, 1e-3);
    const std::vector<double> w(cloud.size(), 1.0 / static_cast<double>(cloud.size()));
    const auto c = estimation::weighted_covariance(cloud, w, estimation::weighted_mean(cloud, w));
    // Each stream request returns a new number, counting from 100.
    std::uint64_t streams = 0;
    const auto out = estimation::resample_particles(ResamplingStrategy::Systematic, cloud, w, c, cloud.size(),
                                                    test::T0, [&] { return 100 + streams++; });
    ASSERT_EQ(out.size(), cloud.size());
    // The test requires the resampled cloud to stay under 15 m thick.
    EXPECT_LT(thickness(out), 0.015);
    // The other axes keep their spread.
    EXPECT_NEAR(estimation::weighted_covariance(out, w, estimation::weighted_mean(out, w)).trace(), c.trace(),
                0.2 * c.trace());
}

// Sigmas of 0.1 km in position and 1e-4 km/s in velocity.
bodies::Satellite prior() {
    auto sat = test::numerical_satellite("prior", test::LEO_TRUTH);
    Eigen::VectorXd v(6);
    v << 0.01, 0.01, 0.01, 1e-8, 1e-8, 1e-8;
    sat.covariance = elements::CovarianceMatrix{v.asDiagonal(), elements::CovarianceType::InertialTeme};
    return sat;
}

// α solves Σ ȳᵀ(α C + R)⁻¹ȳ = Σ m; the cases are solved by hand.
TEST(ParticleFilter, CovarianceInflationMatchesTheInnovations) {
    // Builds a record with innovation mean ȳ, diagonal cloud spread C and R = r·I.
    const auto record = [](std::initializer_list<double> y, std::initializer_list<double> c, double r) {
        const auto m = static_cast<Eigen::Index>(y.size());
        Eigen::VectorXd mean(m);
        Eigen::MatrixXd spread = Eigen::MatrixXd::Zero(m, m);
        Eigen::Index i = 0;
        for (const double v : y) mean(i++) = v;
        i = 0;
        for (const double v : c) spread(i, i) = v, ++i;
        return estimation::CloudInnovation{mean, spread, Eigen::MatrixXd::Identity(m, m) * r};
    };
    struct Case {
        const char* name;
        std::deque<estimation::CloudInnovation> history;
        double alpha;
    };
    const Case cases[] = {
        {"no evidence", {}, 1.0},
        {"consistent: 0.5² / (1 + 0) < 1", {record({0.5}, {1.0}, 1.0)}, 1.0},
        {"9 / (α + 1) = 1", {record({3.0}, {1.0}, 1.0)}, 8.0},
        // (16 + 4) / (α + 1) = 2 channels.
        {"two records", {record({4.0}, {1.0}, 1.0), record({2.0}, {1.0}, 1.0)}, 9.0},
        // 25 / (4α + 1) + 0 = 2: α = 23 / 8.
        {"two channels", {record({5.0, 0.0}, {4.0, 1.0}, 1.0)}, 23.0 / 8.0},
        {"beyond every scale: R alone already inconsistent", {record({5.0}, {0.0}, 1.0)}, 1e12},
    };
    // The tolerance is relative to the expected α, so the 1e12 case is checked to about 1e3.
    for (const auto& c : cases)
        EXPECT_NEAR(estimation::cloud_covariance_inflation(c.history), c.alpha, 1e-9 * c.alpha) << c.name;
}

TEST(ParticleFilter, TracksTheArcAndRepeatsBitForBit) {
    const auto truth = test::numerical_satellite("truth", test::LEO_TRUTH);
    // Six observations 120 s apart, filtered with 300 particles.
    auto f = *ParticleFilter::create(test::arc_observations(truth, 6, 120.0), prior());
    ASSERT_TRUE(f.set_num_particles(300));
    const auto estimate = f.solve();
    ASSERT_TRUE(estimate) << estimate.error();
    auto flying = truth;
    const auto expected = *flying.get_state_at_epoch(estimate->cartesian_state->epoch, frames::ReferenceFrame::TEME);
    const double miss = (estimate->cartesian_state->position.to_eigen() - expected.position.to_eigen()).norm();
    // The miss must stay within five position sigmas of the filter's own covariance.
    EXPECT_LT(miss, 5.0 * *estimate->covariance->position_sigma());
    EXPECT_EQ(f.accepted_observation_ids.size(), 6u);
    // Solving again must reproduce the position exactly, and the cloud size must stay 300.
    const auto again = f.solve();
    EXPECT_EQ(again->cartesian_state->position.to_eigen(), estimate->cartesian_state->position.to_eigen());
    EXPECT_EQ(f.particles->size(), 300u);
}

TEST(ParticleFilter, SettingsBoundsAndErrors) {
    auto f = *ParticleFilter::create({}, prior());
    // By default there are 1000 particles. A request for 1 is raised to 2.
    EXPECT_EQ(f.num_particles, 1000u);
    EXPECT_EQ(f.seed, 0x50617274466c7472ULL);
    ASSERT_TRUE(f.set_num_particles(1));
    EXPECT_EQ(f.num_particles, 2u);
    const auto huge = f.set_num_particles(1'000'000'000'000ULL);
    // A count over 1,000,000 is refused, and the previous count of 2 stays.
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "num_particles must be at most 1000000, got 1000000000000");
    EXPECT_EQ(f.num_particles, 2u);
    EXPECT_FALSE(f.effective_sample_size());
    const auto truth = test::numerical_satellite("truth", test::LEO_TRUTH);
    const auto obs = test::arc_observations(truth, 1, 60.0)[0];
    // Before any forecast the cloud has no epoch, so update fails and no effective sample size
    // exists.
    EXPECT_EQ(f.update(obs).error(), "cloud has no epoch; forecast before updating");
    EXPECT_FALSE(ParticleFilter::create({}, bodies::Satellite{}));

    ASSERT_TRUE(f.set_num_particles(50));
    ASSERT_TRUE(f.forecast(test::at(60.0)));
    // The first forecast draws twice. A second forecast to the same epoch has no interval, so it
    // draws nothing.
    EXPECT_EQ(f.draw_counter, 2u);  // prior cloud and process noise
    ASSERT_TRUE(f.forecast(test::at(60.0)));
    EXPECT_EQ(f.draw_counter, 2u);  // no interval, no noise
    f.innovation_gate_chi_squared = 0.0;
    // A gate of 0 rejects the observation and records its id. The weights stay uniform, so the
    // effective sample size equals all 50 particles.
    EXPECT_FALSE(*f.update(obs));
    EXPECT_EQ(f.rejected_observation_ids, std::vector<std::string>{obs.id});
    EXPECT_NEAR(*f.effective_sample_size(), 50.0, 1e-9);
}

}  // namespace particle_filter_test
