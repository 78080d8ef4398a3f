// Noise-free data and no process noise: the extended and unscented filters must converge onto the
// truth, once the propagation is tight enough not to hide it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "elements/keplerian_type.hpp"
#include "estimation/filters/extended_kalman_filter.hpp"
#include "estimation/filters/filter_state_vector.hpp"
#include "estimation/filters/unscented_kalman_filter.hpp"
#include "filter_fixture.hpp"

namespace {

using namespace tarvelo;

// Point-mass gravity at 1e-13 km / 1e-11 relative: the Balanced preset (1e-8 relative) lets the
// filter's restarts at every observation drift from the continuous truth by ~1e-5 km.
bodies::Satellite precise(const std::string& id, const elements::CartesianState& state) {
    auto settings = test::point_mass(propagation::IntegratorType::DormandPrince54);
    settings.absolute_tolerance = 1e-13;
    settings.relative_tolerance = 1e-11;
    auto sat = test::numerical_satellite(id, state);
    sat.integrator = propagation::Integrator(settings);
    return sat;
}

// 100 m and 10 cm/s off the truth under 1 km and 1 m/s sigmas.
bodies::Satellite displaced_prior() {
    auto s = test::LEO_TRUTH;
    s.position.x += 0.1;
    s.velocity->y += 1e-4;
    auto sat = precise("prior", s);
    Eigen::VectorXd variances(6);
    variances << 1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6;
    sat.covariance = elements::CovarianceMatrix{variances.asDiagonal(), elements::CovarianceType::InertialTeme};
    return sat;
}

struct Case {
    const char* name;
    bool unscented;
    double alpha;
    double spacing;  // s
};

TEST(NoiseFreeConvergence, FiltersReachTheTruthWithinAMillimetre) {
    // 119 s steps map the cloud around one propagated mean; 120 s steps propagate every point.
    // At the default alpha = 1e-3 the point-by-point path is left out: each point's propagation
    // error enters the moments multiplied by 1/alpha², which floors the a variance near (2e-5 km)².
    const Case cases[] = {
        {"extended", false, 0.0, 120.0},
        {"unscented alpha 1, every point propagated", true, 1.0, 120.0},
        {"unscented alpha 1e-3, mapped cloud", true, 1e-3, 119.0},
    };
    const auto truth = precise("truth", test::LEO_TRUTH);
    for (const Case& c : cases) {
        // Sensor sigmas of 0.01 µrad and 10 cm: 120 observations pin the orbit below 1 mm.
        const auto observations = test::arc_observations(truth, 120, c.spacing, 1e-8, 1e-4);
        std::expected<estimation::FilterResult, std::string> result;
        if (c.unscented) {
            auto filter = *estimation::UnscentedKalmanFilter::create(observations, displaced_prior());
            filter.core.process_noise = estimation::ProcessNoise::cartesian({0.0, 0.0, 0.0}, {});
            filter.sigma_point_parameters.alpha = c.alpha;
            result = filter.solve();
        } else {
            auto filter = *estimation::ExtendedKalmanFilter::create(observations, displaced_prior());
            filter.core.process_noise = estimation::ProcessNoise::cartesian({0.0, 0.0, 0.0}, {});
            result = filter.solve();
        }
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        const auto& last = result->final_state;
        auto flying = truth;
        const auto expected = *flying.get_state_at_epoch(last.epoch, frames::ReferenceFrame::TEME);
        const auto estimate =
            *estimation::equinoctial_vector_to_cartesian(last.state_vector, last.epoch, elements::EGM96_EARTH_MU);
        EXPECT_LT((estimate.head<3>() - expected.position.to_eigen()).norm(), 1e-6) << c.name;
        for (const auto& step : result->steps) EXPECT_TRUE(step.accepted) << c.name;
    }
}

}  // namespace
