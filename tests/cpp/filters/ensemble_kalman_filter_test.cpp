/*
 * Checks EnsembleKalmanFilter and member_innovations. The analysis algebra of ensemble_gain is
 * compared with fixture rows. A 2000-member solve is compared against the extended Kalman update.
 * Seeded solves must repeat, and draw_counter counts random streams. Settings are clamped or
 * refused, and calls out of order fail: update needs a prior forecast and solve needs
 * observations. A gated rejection leaves the ensemble and counter unchanged. member_innovations
 * returns one result per member, in member order, with errors labelled by member index.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "estimation/filters/ensemble_kalman_filter.hpp"
#include "estimation/filters/extended_kalman_filter.hpp"
#include "estimation/filters/member_innovations.hpp"
#include "filter_fixture.hpp"

namespace {

using namespace tarvelo;
using estimation::EnsembleKalmanFilter;

// Truth state with a diagonal covariance from the given sigmas; by default 0.1 km and 1e-4 km/s,
// that is variances 0.01 km² and 1e-8 km²/s².
bodies::Satellite prior_satellite(double sigma_km = 0.1, double sigma_kms = 1e-4) {
    auto sat = test::numerical_satellite("prior", test::LEO_TRUTH);
    Eigen::VectorXd v(6);
    v << sigma_km * sigma_km, sigma_km * sigma_km, sigma_km * sigma_km, sigma_kms * sigma_kms, sigma_kms * sigma_kms,
        sigma_kms * sigma_kms;
    sat.covariance = elements::CovarianceMatrix{v.asDiagonal(), elements::CovarianceType::InertialTeme};
    return sat;
}

// The analysis algebra against its numpy restatement (scripts/filters/ensemble_update_oracle.py)
// on the same members, innovations and observation perturbations.
TEST(EnsembleKalmanFilter, AnalysisEqualsTheNumpyRestatement) {
    // Rows are read in a fixed order: three noise rows, then each member's state, innovation and
    // perturbation, then six gain rows, the NIS and twelve analysed states; the final check proves
    // every row was used.
    const auto rows = test::estimation_fixture_rows("ensemble_update.txt");
    constexpr int n = 6, m = 3, members = 12;
    std::size_t at = 0;
    // Checks each row's length before mapping it, and copies it into an owned vector while
    // advancing the shared cursor.
    const auto next = [&](int size) {
        EXPECT_EQ(rows[at].size(), static_cast<std::size_t>(size));
        return Eigen::VectorXd(Eigen::Map<const Eigen::VectorXd>(rows[at++].data(), size));
    };
    Eigen::MatrixXd noise(m, m);
    for (int i = 0; i < m; ++i) noise.row(i) = next(m);
    std::vector<Eigen::VectorXd> x, r, e;
    for (int k = 0; k < members; ++k) {
        x.push_back(next(n));
        r.push_back(next(m));
        e.push_back(next(m));
    }
    Eigen::MatrixXd expected_gain(n, m);
    for (int i = 0; i < n; ++i) expected_gain.row(i) = next(m);
    const double expected_nis = next(1)[0];

    const auto analysis = estimation::ensemble_gain(x, r, noise, true);
    ASSERT_TRUE(analysis) << analysis.error();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            EXPECT_NEAR(analysis->gain(i, j), expected_gain(i, j), 1e-12 * expected_gain.row(i).cwiseAbs().maxCoeff())
                << i << " " << j;
    EXPECT_NEAR(analysis->nis, expected_nis, 1e-12 * expected_nis);
    for (int k = 0; k < members; ++k) {
        // Perturbed-observation analysis: each member moves by the gain times its innovation plus
        // its own observation perturbation.
        const Eigen::VectorXd analysed = x[k] + analysis->gain * (r[k] + e[k]);
        const Eigen::VectorXd expected = next(n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(analysed[i], expected[i], 1e-12 * std::max(1.0, std::abs(expected[i]))) << k << " " << i;
    }
    EXPECT_EQ(at, rows.size());
}

// One observation at the a-priori epoch: no dynamics, so on this nearly linear problem the
// 2000-member analysis matches the Kalman update within its sampling error.
TEST(EnsembleKalmanFilter, LargeEnsembleMatchesTheKalmanUpdate) {
    const auto truth = test::numerical_satellite("truth", test::LEO_TRUTH);
    // A spacing of 0 puts the single observation at T0, the prior's epoch, so no propagation
    // enters the comparison.
    auto obs = test::arc_observations(truth, 1, 0.0);
    // Range is in km, so this adds 50 m to give the update something to correct.
    obs[0].topocentric_state.elements.range = *obs[0].topocentric_state.elements.range + 0.05;
    auto enkf = *EnsembleKalmanFilter::create(obs, prior_satellite());
    ASSERT_TRUE(enkf.set_ensemble_size(2000));
    const auto estimate = enkf.solve();
    ASSERT_TRUE(estimate) << estimate.error();

    auto ekf = *estimation::ExtendedKalmanFilter::create(obs, prior_satellite());
    // No process noise in the reference, so both filters start from the same prior covariance.
    ekf.core.process_noise = estimation::ProcessNoise::cartesian({0.0, 0.0, 0.0}, {});
    ASSERT_TRUE(ekf.solve());
    const auto reference = *ekf.current_estimate(*ekf.core.state);
    const Eigen::MatrixXd& p_ref = reference.covariance->matrix;
    const Eigen::MatrixXd& p_ens = estimate->covariance->matrix;
    const double n = 2000.0;
    const Eigen::Vector3d d = estimate->cartesian_state->position.to_eigen() - reference.cartesian_state->position.to_eigen();
    for (int i = 0; i < 3; ++i) {
        // Three standard errors of a 2000-member mean, √(P/n), plus a 1e-6 km floor for the case
        // where P is tiny.
        EXPECT_LT(std::abs(d[i]), 3.0 * std::sqrt(p_ref(i, i) / n) + 1e-6) << i;
        // A 2000-sample variance scatters by about √(2/1999) ≈ 3.2 %, so 10 % is roughly a
        // three-sigma bound.
        EXPECT_NEAR(p_ens(i, i), p_ref(i, i), 0.1 * p_ref(i, i)) << i;
    }
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(p_ens(i, i), p_ref(i, i), 0.1 * p_ref(i, i)) << i;
}

TEST(EnsembleKalmanFilter, SeededRunsRepeatBitForBit) {
    const auto truth = test::numerical_satellite("truth", test::LEO_TRUTH);
    const auto obs = test::arc_observations(truth, 4, 120.0);
    auto a = *EnsembleKalmanFilter::create(obs, prior_satellite());
    ASSERT_TRUE(a.set_ensemble_size(20));
    a.set_inflation(1.01);
    const auto first = a.solve();
    ASSERT_TRUE(first) << first.error();
    // A second solve on the same object must reproduce the first, so solve restarts from the seed
    // and the prior instead of carrying state forward.
    const auto second = a.solve();
    EXPECT_EQ(first->cartesian_state->position.to_eigen(), second->cartesian_state->position.to_eigen());
    EXPECT_EQ(first->covariance->matrix, second->covariance->matrix);
    // One forecast per observation with noise, one stream per accepted update, one prior draw.
    EXPECT_EQ(a.draw_counter, 1u + 4u + 4u);
    // Changing only the seed must move the estimate, which shows the seed actually feeds the
    // draws.
    a.seed = 7;
    EXPECT_NE(a.solve()->cartesian_state->position.to_eigen(), first->cartesian_state->position.to_eigen());
}

TEST(EnsembleKalmanFilter, SettingsBoundsAndErrors) {
    auto f = *EnsembleKalmanFilter::create({}, prior_satellite());
    // Defaults: 100 members and a fixed built-in seed.
    EXPECT_EQ(f.ensemble_size, 100u);
    EXPECT_EQ(f.seed, 0x456E4B4653656564ULL);
    // A size of 1 is raised to 2 rather than refused.
    ASSERT_TRUE(f.set_ensemble_size(1));
    EXPECT_EQ(f.ensemble_size, 2u);
    // Above 100000 the request is refused and the previous size of 2 stays.
    const auto huge = f.set_ensemble_size(1'000'000'000'000ULL);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "ensemble_size must be at most 100000, got 1000000000000");
    EXPECT_EQ(f.ensemble_size, 2u);
    // Neither a factor below 1 nor NaN is taken; the inflation stays at 1.0.
    f.set_inflation(0.5);
    EXPECT_EQ(f.inflation, 1.0);
    f.set_inflation(std::nan(""));
    EXPECT_EQ(f.inflation, 1.0);
    EXPECT_EQ(f.solve().error(), "no observations to process");
    EXPECT_EQ(f.current_estimate().error(), "filter has not processed any observation");
    EXPECT_EQ(f.update(test::arc_observations(prior_satellite(), 1, 60.0)[0]).error(),
              "ensemble has no epoch; forecast before updating");
    f.process_noise = estimation::ProcessNoise::default_cartesian_with_drag();
    // The drag noise model has seven components against a six-element state, so forecast fails
    // before moving any member.
    EXPECT_EQ(f.forecast(test::at(60.0)).error(), "process-noise dimension 7 does not match the 6-element filter state");
    // A default Satellite cannot seed a filter, so create fails.
    EXPECT_FALSE(EnsembleKalmanFilter::create({}, bodies::Satellite{}));

    // A gate of 0 rejects: nothing moves and no stream opens.
    auto gated = *EnsembleKalmanFilter::create({}, prior_satellite());
    ASSERT_TRUE(gated.forecast(test::at(60.0)));
    const auto before = *gated.ensemble;
    const auto draws = gated.draw_counter;
    // Any positive chi-squared exceeds a gate of zero, so the next update is rejected.
    gated.innovation_gate_chi_squared = 0.0;
    const auto truth = test::numerical_satellite("truth", test::LEO_TRUTH);
    // Rejection is a successful call holding false, not an error.
    EXPECT_FALSE(*gated.update(test::arc_observations(truth, 1, 60.0)[0]));
    EXPECT_EQ(*gated.ensemble, before);
    EXPECT_EQ(gated.draw_counter, draws);
    EXPECT_EQ(gated.rejected_observation_ids.size(), 1u);
}

TEST(MemberInnovations, MemberOrderAndPerMemberFailures) {
    const auto truth = test::numerical_satellite("truth", test::LEO_TRUTH);
    const auto obs = test::arc_observations(truth, 1, 0.0)[0];
    // Ten members that differ only by k km in x, so their range residuals differ from one another.
    std::vector<Eigen::VectorXd> members(10);
    for (int k = 0; k < 10; ++k) {
        members[k] = Eigen::VectorXd(6);
        members[k] << test::LEO_TRUTH.position.x + k, test::LEO_TRUTH.position.y, test::LEO_TRUTH.position.z,
            test::LEO_TRUTH.velocity->x, test::LEO_TRUTH.velocity->y, test::LEO_TRUTH.velocity->z;
    }
    // A member at the observer's own position has zero range, so only that member's innovation
    // fails.
    members[4].head<3>() = obs.topocentric_state.origin_state.position.to_eigen();  // at the observer
    // The label becomes the prefix of each error, followed by the member index.
    const auto r = estimation::member_innovations(members, obs.epoch(), obs, 3, "particle");
    ASSERT_EQ(r.size(), 10u);
    EXPECT_FALSE(r[4]);
    EXPECT_TRUE(r[4].error().starts_with("particle 4: ")) << r[4].error();
    EXPECT_TRUE(r[0] && r[9]);
    // Index 2 holds the range residual, as the fixture fills values[2] with range.
    EXPECT_GT(std::abs((*r[9])[2]), std::abs((*r[0])[2]));  // range residual grows with the offset
    // A declared dimension of 2 against a three-value measurement fails for every member with a
    // length mismatch.
    const auto mismatch = estimation::member_innovations(members, obs.epoch(), obs, 2, "member");
    EXPECT_EQ(mismatch[0].error(), "member 0: observation residual vector length mismatch");
}

}  // namespace
