/*
 * Checks ExtendedKalmanFilter, whose state lives in filter.core as equinoctial elements,
 * optionally followed by drag and SRP parameters. solve seeds the estimate from the prior and runs
 * one step per observation, recording each as accepted or not. Calling step alone needs an
 * existing estimate whose length matches the current flags. The state transition matrix and the
 * measurement Jacobian are each compared with central differences of the library's own propagation
 * and measurement model. Other tests cover convergence on noise-free data, dimension checks
 * between flags and process noise, chi-squared gating, and how a failed update is either fatal or
 * skipped.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "elements/keplerian_type.hpp"
#include "estimation/filters/extended_kalman_filter.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "filter_fixture.hpp"

namespace extended_kalman_filter_test {

using namespace tarvelo;
using estimation::ExtendedKalmanFilter;
using estimation::FilterState;
// The same gravitational parameter is used for every Cartesian and equinoctial conversion in these
// tests, so round trips agree.
constexpr double MU = elements::EGM96_EARTH_MU;

bodies::Satellite truth() { return test::numerical_satellite("truth", test::LEO_TRUTH); }

// The truth displaced by 100 m and 10 cm/s under a prior of 1 km and 1 m/s sigmas: the
// filter's a-priori, weak enough that noise-free data alone decide the estimate.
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

TEST(ExtendedKalmanFilter, NoiseFreeArcConvergesToTheTruth) {
    const auto sat = truth();
    // Sensor noise of 1 m and 0.1 µrad and no process noise: the data can pin the orbit down.
    auto filter = *ExtendedKalmanFilter::create(test::arc_observations(sat, 60, 120.0, 1e-7, 1e-3), displaced());
    // Zero process noise, so nothing is added to the covariance between updates and the estimate
    // rests on the data and the prior.
    filter.core.process_noise = estimation::ProcessNoise::cartesian({0.0, 0.0, 0.0}, {});
    const auto result = filter.solve();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->steps.size(), 60u);
    // get_state_at_epoch is called on a mutable copy, since sat is const.
    auto flying = sat;
    const auto& last = result->final_state;
    const auto expected = *flying.get_state_at_epoch(last.epoch, frames::ReferenceFrame::TEME);
    // The filter state is equinoctial, so it is converted to Cartesian before being compared with
    // the truth.
    const auto estimate = *estimation::equinoctial_vector_to_cartesian(last.state_vector, last.epoch, MU);
    const Eigen::Vector3d miss = estimate.head<3>() - expected.position.to_eigen();
    EXPECT_LT(miss.norm(), 1e-5);  // 1 cm, where the light-time and integration tolerances sit
    // Noise-free data with no outlier: every one of the 60 steps must pass.
    for (const auto& s : result->steps) EXPECT_TRUE(s.accepted);
    // The posterior shrinks far below the prior's 0.5 km.
    EXPECT_LT(std::sqrt(last.covariance(0, 0)), 1e-4);

    const auto estimate_satellite = filter.current_estimate(last);
    ASSERT_TRUE(estimate_satellite) << estimate_satellite.error();
    EXPECT_EQ(estimate_satellite->covariance->covariance_type, elements::CovarianceType::InertialTeme);
    // After conversion back to a Cartesian TEME covariance, the position sigma must fall below 1
    // m.
    EXPECT_LT(estimate_satellite->covariance->position_sigma().value(), 1e-3);
}

TEST(ExtendedKalmanFilter, TransitionMatrixMatchesCentralDifferencesOfThePropagation) {
    const auto sat = truth();
    // Truth in equinoctial elements at T0, with no drag or SRP parameters.
    const auto x0 = *estimation::cartesian_vector_to_equinoctial(
        *estimation::state_vector_from_cartesian(test::LEO_TRUTH, false, false, 0, 0), test::T0, MU);
    const double dt = 300.0;
    // Maps an equinoctial state at T0 to one 300 s later through Cartesian conversion, a satellite
    // carrying that state, the library's propagator, and conversion back.
    const auto flown = [&](const Eigen::VectorXd& x) {
        const auto c = *estimation::equinoctial_vector_to_cartesian(x, test::T0, MU);
        auto s = *estimation::satellite_with_state_vector(c, test::T0, sat, false, false);
        const auto v = *estimation::propagate_state_vector(s, test::at(dt), false, false);
        return *estimation::cartesian_vector_to_equinoctial(v, test::at(dt), MU);
    };
    // Analytic two-body transition matrix, which depends only on a and the interval.
    const Eigen::MatrixXd phi = estimation::equinoctial_two_body_stm(6, x0[0], dt);
    // Steps large enough that the integrator's own noise (~1e-11 km) stays out of the quotient;
    // two-body elements are linear in every direction but a, whose curvature is negligible.
    const Eigen::VectorXd step = (Eigen::VectorXd(6) << 1.0, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4).finished();
    for (int j = 0; j < 6; ++j) {
        Eigen::VectorXd plus = x0, minus = x0;
        plus[j] += step[j];
        minus[j] -= step[j];
        Eigen::VectorXd column = (flown(plus) - flown(minus)) / (2 * step[j]);
        // Element 5 is an angle; wrapping the difference stops a crossing of 0 or 2π from adding
        // 2π to the quotient.
        column[5] = estimation::wrap_signed_angle(flown(plus)[5] - flown(minus)[5]) / (2 * step[j]);
        // Row a is in km: compare it relative to a, the other rows are dimensionless or radians.
        Eigen::VectorXd error = column - phi.col(j);
        // Makes the a-row error relative, so one bound of 1e-6 applies to every row.
        error[0] /= x0[0];
        EXPECT_LT(error.cwiseAbs().maxCoeff(), 1e-6) << "column " << j << "\n" << column;
    }
}

TEST(ExtendedKalmanFilter, MeasurementJacobianMatchesCentralDifferences) {
    const auto obs = test::arc_observations(truth(), 2, 120.0);
    const auto c = *estimation::state_vector_from_cartesian(test::LEO_TRUTH, false, false, 0, 0);
    const auto epoch = obs[1].epoch();
    // Default difference steps with no drag or SRP parameters to size.
    const auto steps = estimation::finite_difference_steps(false, false, std::nullopt, std::nullopt);
    const auto analytic = *estimation::linearise_measurement(obs[1], c, epoch, true, steps);
    for (int j = 0; j < 6; ++j) {
        // 1 m for position components and 1 mm/s for velocity.
        const double h = j < 3 ? 1e-3 : 1e-6;
        Eigen::VectorXd plus = c, minus = c;
        plus[j] += h;
        minus[j] -= h;
        const auto hp = *bodies::measurement_partials(obs[1], estimation::cartesian_state_from_vector(plus, epoch), false);
        const auto hm = *bodies::measurement_partials(obs[1], estimation::cartesian_state_from_vector(minus, epoch), false);
        for (int i = 0; i < 3; ++i) {
            double d = hp.values[i] - hm.values[i];
            // Row 0 is right ascension, wrapped so that a crossing of 0 or 2π does not swamp the
            // difference.
            if (i == 0) d = estimation::wrap_signed_angle(d);
            const double numeric = d / (2 * h);
            // Absolute below one and relative above, matching the central-difference accuracy at
            // these step sizes.
            EXPECT_NEAR(analytic.cartesian_jacobian(i, j), numeric, 1e-6 * std::max(1.0, std::abs(numeric)))
                << i << "," << j;
        }
    }
}

TEST(ExtendedKalmanFilter, ParameterFlagsAndProcessNoiseDimensionAreChecked) {
    const auto sat = truth();
    auto filter = *ExtendedKalmanFilter::create(test::arc_observations(sat, 3, 120.0), displaced());
    // The drag flag grows the state to seven elements, but the process noise is still
    // six-dimensional, so solve fails and the message names both flags.
    filter.core.estimate_drag = true;
    const auto failed = filter.solve();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with(
        "process-noise dimension 6 does not match the 7-element filter state (estimate_drag=true, estimate_srp=false)"))
        << failed.error();

    filter.core.estimate_drag = false;
    ASSERT_TRUE(filter.solve());
    // solve already left a six-element estimate; step does not reseed it, so it refuses and points
    // the caller to solve.
    filter.core.estimate_drag = true;  // changed while an estimate exists
    const auto refused = filter.step(*filter.core.observations.begin());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "the estimate has 6 elements but estimate_drag=true and estimate_srp=false need 7; call solve to seed "
              "the estimate again");
    // With seven-dimensional noise, solve reseeds and the state gains the drag element.
    filter.core.process_noise = estimation::ProcessNoise::default_cartesian_with_drag();
    EXPECT_TRUE(filter.solve());
    EXPECT_EQ(filter.core.state->state_vector.size(), 7);
}

TEST(ExtendedKalmanFilter, GateAndSkippedUpdates) {
    const auto sat = truth();
    auto obs = test::arc_observations(sat, 4, 120.0);
    // Range is in km: a 50 km error lies far outside the 9.0 chi-squared gate set below.
    obs[2].topocentric_state.elements.range = *obs[2].topocentric_state.elements.range + 50.0;  // an outlier
    auto filter = *ExtendedKalmanFilter::create(obs, displaced());
    // A rejected step keeps its pre-fit state, and its observation id is listed as rejected.
    filter.core.innovation_gate_chi_squared = 9.0;
    const auto result = filter.solve();
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->steps[2].accepted);
    EXPECT_EQ(result->steps[2].post_fit_state.state_vector, result->steps[2].pre_fit_state.state_vector);
    EXPECT_EQ(filter.core.rejected_observation_ids(), std::vector<std::string>{obs[2].id});

    // A NaN measurement makes the update fail (it would otherwise pass an absent gate and turn the
    // estimate into NaN); tolerated, it becomes a flagged step and the run goes on.
    obs[1].topocentric_state.elements.range = std::nan("");
    auto strict = *ExtendedKalmanFilter::create(obs, displaced());
    const auto refused = strict.solve();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("update: innovation is non-finite (NaN or infinity) at MJD 57768.00"))
        << refused.error();
    // Only the first observation's step was recorded before the second one failed.
    EXPECT_EQ(strict.core.steps.size(), 1u);
    auto skipping = *ExtendedKalmanFilter::create(obs, displaced());
    // With skipping on, the bad update becomes a flagged step: NaN chi-squared, empty innovation
    // and gain, an unchanged state and a reason, while later steps still run.
    skipping.core.skip_failed_updates = true;
    const auto skipped = skipping.solve();
    ASSERT_TRUE(skipped) << skipped.error();
    const auto& flagged = skipped->steps[1];
    EXPECT_FALSE(flagged.accepted);
    EXPECT_TRUE(std::isnan(flagged.innovation_chi_squared));
    EXPECT_EQ(flagged.innovation.size(), 0);
    EXPECT_EQ(flagged.kalman_gain.size(), 0);
    EXPECT_EQ(flagged.post_fit_state.state_vector, flagged.pre_fit_state.state_vector);
    EXPECT_TRUE(flagged.reason->starts_with("update: innovation is non-finite"));
    EXPECT_TRUE(skipped->steps[3].accepted);
}

}  // namespace extended_kalman_filter_test
