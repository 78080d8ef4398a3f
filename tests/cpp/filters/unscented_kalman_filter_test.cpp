/*
 * Exercises UnscentedKalmanFilter through solve, predict, update and fixed-lag smoothing on a
 * low-Earth-orbit arc, where the filter state is an equinoctial vector whose index 5 is mean
 * longitude. Each test starts from a prior displaced from the truth and seeds a state from the
 * filter core. Predict is checked at a zero interval, across similar intervals and with a
 * process-noise model of the wrong dimension. Update is checked with the innovation gate, the
 * Huber weight, the measurement-noise scale, adaptive noise and a right ascension shifted by a
 * full turn. The helper functions for mapping sigma points and certifying the predicted covariance
 * are tested directly, and the smoothing cache is checked to be filled and cleared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "elements/keplerian_type.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/unscented_kalman_filter.hpp"
#include "filter_fixture.hpp"

namespace unscented_kalman_filter_test {

using namespace tarvelo;
using estimation::FilterState;
using estimation::UnscentedKalmanFilter;
constexpr double MU = elements::EGM96_EARTH_MU;

// The prior is 0.1 km off in x and 1e-4 km/s off in y velocity, with variances of 1 km² on
// position and 1e-6 km²/s² on velocity in inertial TEME.
bodies::Satellite displaced() {
    auto s = test::LEO_TRUTH;
    s.position.x += 0.1;
    s.velocity->y += 1e-4;
    auto sat = test::numerical_satellite("prior", s);
    Eigen::VectorXd variances(6);
    variances << 1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6;
    sat.covariance = elements::CovarianceMatrix{variances.asDiagonal(), elements::CovarianceType::InertialTeme};
    return sat;
}

TEST(UnscentedKalmanFilter, NoiseFreeArcConvergesToTheTruth) {
    const auto sat = test::numerical_satellite("truth", test::LEO_TRUTH);
    // Sixty observations 120 s apart with small noise settings.
    auto filter = *UnscentedKalmanFilter::create(test::arc_observations(sat, 60, 120.0, 1e-7, 1e-3), displaced());
    // Zero acceleration density on all three axes, so the covariance grows only through
    // propagation of the cloud.
    filter.core.process_noise = estimation::ProcessNoise::cartesian({0.0, 0.0, 0.0}, {});
    const auto result = filter.solve();
    ASSERT_TRUE(result) << result.error();
    const auto& last = result->final_state;
    auto flying = sat;
    const auto truth = *flying.get_state_at_epoch(last.epoch, frames::ReferenceFrame::TEME);
    const auto estimate = *estimation::equinoctial_vector_to_cartesian(last.state_vector, last.epoch, MU);
    // Every point is propagated on these 120 s steps, and at the default alpha each point's
    // propagation error enters the moments multiplied by 1/alpha², so the estimate stalls at a few
    // cm (noise_free_convergence_test shows the millimetre paths).
    EXPECT_LT((estimate.head<3>() - truth.position.to_eigen()).norm(), 5e-5);
    for (const auto& s : result->steps) {
        EXPECT_TRUE(s.accepted);
        EXPECT_EQ(s.cross_covariance.rows(), 6);
    }
    // The final step carries a nonzero cross covariance, which the smoother needs.
    EXPECT_NE(result->steps.back().cross_covariance.norm(), 0.0);
}

TEST(UnscentedKalmanFilter, PredictToTheSameEpochAddsOnlyProcessNoise) {
    auto filter = *UnscentedKalmanFilter::create({}, displaced());
    const auto seed = *estimation::seed_filter_state(filter.core);
    const auto same = filter.predict(seed, seed.epoch);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same->state.state_vector, seed.state_vector);
    // At zero interval the cross covariance equals the seed covariance.
    EXPECT_EQ(same->cross_covariance, seed.covariance);
    EXPECT_EQ(same->state.covariance, seed.covariance);  // zero interval, zero noise

    // Short and long steps agree closely: the two-body mapping of the cloud is first order.
    const auto short_step = *filter.predict(seed, test::at(119.0));
    const auto long_step = *filter.predict(seed, test::at(120.0));
    // A one-second difference moves the first state element by less than 1e-3.
    EXPECT_NEAR(short_step.state.state_vector[0], long_step.state.state_vector[0], 1e-3);
    const double sigma_short = std::sqrt(short_step.state.covariance(5, 5));
    const double sigma_long = std::sqrt(long_step.state.covariance(5, 5));
    // The mean-longitude sigma after 119 s and 120 s agrees within 5%.
    EXPECT_NEAR(sigma_short, sigma_long, 0.05 * sigma_long);

    // This model has dimension 7 while the state has 6, so predict refuses it.
    filter.core.process_noise = estimation::ProcessNoise::default_cartesian_with_drag();
    const auto mismatch = filter.predict(seed, test::at(60.0));
    ASSERT_FALSE(mismatch);
    EXPECT_TRUE(mismatch.error().starts_with("process-noise dimension 7 does not match the 6-element filter state"));
}

TEST(UnscentedKalmanFilter, MeanLongitudeStraddlingZeroAndCertification) {
    std::vector<Eigen::VectorXd> points(3, Eigen::VectorXd::Zero(6));
    for (auto& p : points) p[0] = 7000.0;
    points[1][5] = 6.28;
    points[2][5] = 0.003;
    // A zero interval leaves mean longitudes on both sides of zero, 6.28 and 0.003, where they
    // were instead of moving one of them by 2π.
    const auto mapped = estimation::map_sigma_points_two_body(points, points[0], points[0], 0.0);
    EXPECT_NEAR(mapped[1][5], 6.28, 1e-12);
    EXPECT_NEAR(mapped[2][5], 0.003, 1e-12);

    Eigen::MatrixXd p = Eigen::MatrixXd::Identity(6, 6) * 1e-6;
    p(5, 5) = 10.0;
    // A mean-longitude variance of 10 gives a sigma of √10 ≈ 3.162278 rad, above the π ceiling.
    const auto refused = estimation::certify_predicted_covariance(p, Eigen::VectorXd::Ones(6), test::T0);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("predict: predicted mean-longitude 1-sigma is 3.162278 rad at MJD "
                                            "57768.000000, past the 3.141593 rad ceiling"))
        << refused.error();
    p(5, 5) = 1.0;
    // A negative variance on index 1 is refused, and the message names the element and the
    // accumulation scale.
    p(1, 1) = -1e-3;
    EXPECT_TRUE(estimation::certify_predicted_covariance(p, Eigen::VectorXd::Ones(6), test::T0)
                    .error()
                    .starts_with("predict: predicted variance for the eccentricity vector `af` (state index 1) is "
                                 "negative, -0.001000 against an accumulation scale of 1.000000"));
}

TEST(UnscentedKalmanFilter, GateHuberAndWrappedRightAscension) {
    const auto sat = test::numerical_satellite("truth", test::LEO_TRUTH);
    auto obs = test::arc_observations(sat, 2, 120.0);
    auto filter = *UnscentedKalmanFilter::create(obs, displaced());
    const auto seed = *estimation::seed_filter_state(filter.core);
    // Predicts to the first observation's epoch, then updates once without gate or Huber to get
    // the reference NIS.
    const auto predicted = filter.predict(seed, obs[0].epoch())->state;
    const auto plain = *filter.update(predicted, obs[0]);
    const double nis = plain.innovation_chi_squared;
    ASSERT_GT(nis, 0.0);

    // Gate exactly at the NIS accepts; the next double below rejects.
    filter.core.innovation_gate_chi_squared = nis;  // exactly at the gate: accepted
    EXPECT_TRUE(filter.update(predicted, obs[0])->accepted);
    filter.core.innovation_gate_chi_squared = std::nextafter(nis, 0.0);
    const auto rejected = *filter.update(predicted, obs[0]);
    EXPECT_FALSE(rejected.accepted);
    // A rejected update keeps the predicted state but still records the innovation.
    EXPECT_EQ(rejected.post_fit_state.state_vector, predicted.state_vector);
    EXPECT_EQ(rejected.innovation, plain.innovation);

    // Huber: c² below the NIS re-weights the update but not the record.
    filter.core.innovation_gate_chi_squared.reset();
    // c = √NIS/2 makes c² = NIS/4, below the NIS, so the Huber weight applies.
    filter.core.robust_huber_threshold = std::sqrt(nis) / 2.0;
    const auto weighted = *filter.update(predicted, obs[0]);
    // The reported NIS and gain are the unweighted ones, but the posterior state differs.
    EXPECT_EQ(weighted.innovation_chi_squared, nis);
    EXPECT_EQ(weighted.kalman_gain, plain.kalman_gain);
    EXPECT_NE(weighted.post_fit_state.state_vector, plain.post_fit_state.state_vector);
    // A measurement-noise scale of 2 multiplies R by 4 (range sigma 0.01 km).
    filter.core.robust_huber_threshold.reset();
    filter.core.measurement_noise_scale = 2.0;
    const auto scaled = *filter.update(predicted, obs[0]);
    // R·4 − R = 3R, here 3·0.01² on the range entry of the innovation covariance.
    EXPECT_NEAR((scaled.innovation_covariance - plain.innovation_covariance)(2, 2), 3.0 * 0.01 * 0.01, 1e-12);
    filter.core.adaptive_process_noise = true;  // the scale is then ignored
    // With adaptive noise on, the scale of 2 leaves the innovation covariance as in the plain
    // update.
    EXPECT_EQ(filter.update(predicted, obs[0])->innovation_covariance, plain.innovation_covariance);

    // A right ascension a turn away gives the same innovation, never one near 2π.
    filter.core.adaptive_process_noise = false;
    filter.core.measurement_noise_scale = 1.0;
    // The copy is shifted by 2π in right ascension, and its innovation must match the plain one.
    auto turned = obs[0];
    *turned.topocentric_state.elements.right_ascension += 2.0 * std::numbers::pi;
    EXPECT_NEAR(filter.update(predicted, turned)->innovation[0], plain.innovation[0], 1e-12);
}

}  // namespace unscented_kalman_filter_test

namespace unscented_kalman_filter_test {

// Twelve observations 120 s apart form the arc for the lag tests.
TEST(UnscentedKalmanFilter, FixedLagEstimateAnchorsAtTheLagAndIsCached) {
    const auto sat = test::numerical_satellite("truth", test::LEO_TRUTH);
    auto filter = *UnscentedKalmanFilter::create(test::arc_observations(sat, 12, 120.0), displaced());
    ASSERT_TRUE(filter.solve());
    const auto& steps = filter.core.steps;

    // A zero lag returns the forward estimate and leaves the cache empty.
    filter.core.smoothing_lag = time::TimeSpan{};
    const auto forward = *filter.fixed_lag_estimate();
    EXPECT_EQ(forward.state.state_vector, filter.core.state->state_vector);
    EXPECT_FALSE(filter.smoothing_cache.get());

    // A 600 s lag anchors at the record 600 s before the last: the smoothed state there,
    // carried forward, differs from the forward estimate and lands on the last epoch.
    filter.core.smoothing_lag = time::TimeSpan::from_seconds(600.0);
    const auto lagged = *filter.fixed_lag_estimate();
    EXPECT_EQ(lagged.state.epoch, steps.back().post_fit_state.epoch);
    EXPECT_NE(lagged.state.state_vector, forward.state.state_vector);
    const auto smoothed = *filter.smooth();
    // Predicting the smoothed anchor to the last epoch gives exactly the lagged estimate.
    const auto carried = *filter.predict(smoothed[steps.size() - 6], steps.back().post_fit_state.epoch);
    EXPECT_EQ(lagged.state.state_vector, carried.state.state_vector);
    const auto cached = filter.smoothing_cache.get();
    ASSERT_TRUE(cached);
    // The cache records how many steps it was built from.
    EXPECT_EQ(cached->step_count, steps.size());
    // A second call with the same lag returns the same estimate.
    EXPECT_EQ(filter.fixed_lag_estimate()->state.state_vector, lagged.state.state_vector);

    // A longer lag than the arc anchors at the first record; invalidation empties the cache.
    filter.core.smoothing_lag = time::TimeSpan::from_seconds(5 * 86400.0);
    const auto whole = *filter.fixed_lag_estimate();
    EXPECT_EQ(whole.state.state_vector, filter.predict(smoothed.front(), steps.back().post_fit_state.epoch)->state.state_vector);
    filter.invalidate_smoothing_cache();
    EXPECT_FALSE(filter.smoothing_cache.get());
}

}  // namespace unscented_kalman_filter_test
