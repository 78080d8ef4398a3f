/*
 * Tests GreatCircleMotionModel, which fits a tracklet's unit directions to motion along a great
 * circle, and tracklet_motion_model with predict, which build models for two tracklets and score
 * one against the other. Samples come from the equator helper with one arcsecond of noise each and
 * are fitted over all their indices. In the single-model tests the fit variable x is time relative
 * to the newest sample in units of 60 s, so residuals and leverage are evaluated at (t - t_newest)
 * / 60.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "tracklet_fixture.hpp"

namespace great_circle_motion_model_test {

using namespace tarvelo::estimation;

// One arcsecond in radians, used as the per-sample noise and expected back as the fitted sigmas.
constexpr double ARCSEC = 4.848136811095359e-6;

// Unit vector for right ascension ra and declination dec, both in radians.
Eigen::Vector3d unit(double ra, double dec) {
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// Samples along the equator at the given right ascensions and times, 1" noise.
MotionContext equator(const std::vector<double>& times, const std::vector<double>& ras, double dec_step = 0.0) {
    MotionContext c;
    for (std::size_t i = 0; i < times.size(); ++i) {
        c.times.push_back(times[i]);
        c.directions.push_back(unit(ras[i], dec_step * static_cast<double>(i)));
        c.noise.push_back(ARCSEC);
    }
    return c;
}

std::vector<std::size_t> all(const MotionContext& c) {
    std::vector<std::size_t> out(c.times.size());
    std::iota(out.begin(), out.end(), 0);
    return out;
}

// Two samples fit a line exactly, so the sigmas are just the input noise, the rate is 1e-3 rad
// over 60 s, and both samples have leverage 1 and zero residual.
TEST(GreatCircleMotionModel, TwoSamplesGiveALineThroughBoth) {
    const MotionContext c = equator({0.0, 60.0}, {0.1, 0.1 + 1e-3});
    const auto model = GreatCircleMotionModel::fit(c, all(c));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->coefficient_count, 2u);
    EXPECT_EQ(model->along_sigma, ARCSEC);
    EXPECT_EQ(model->cross_sigma, ARCSEC);
    EXPECT_NEAR(model->rate(), 1e-3 / 60.0, 1e-15);
    for (const double x : {-1.0, 0.0}) {
        EXPECT_NEAR(model->leverage(x), 1.0, 1e-12);
        const auto r = model->residuals(c.directions[x == 0.0 ? 1 : 0], x);
        EXPECT_NEAR(r.along, 0.0, 1e-14);
        EXPECT_NEAR(r.cross, 0.0, 1e-14);
    }
    // Lever: 1 at the anchor, 3 at twice the extent beyond it.
    EXPECT_NEAR(model->residuals(c.directions[1], 0.0).lever, 1.0, 1e-9);
    EXPECT_NEAR(model->residuals(unit(0.1 + 3e-3, 0.0), 2.0).lever, 3.0, 1e-9);
}

// The coefficient count follows the distinct times rather than the sample count: one distinct time
// gives no model, three give a line, four or five a quadratic.
TEST(GreatCircleMotionModel, OrderFollowsTheDistinctTimes) {
    const std::vector<double> ras = {0.0, 1e-3, 2e-3, 3e-3, 4e-3};
    struct Case {
        std::vector<double> times;
        std::size_t expected;  // 0: no model
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, 0},
        {{0, 10, 10, 20, 20}, 2},
        {{0, 10, 20, 30, 30}, 3},
        {{0, 10, 20, 30, 40}, 3},
    };
    for (const auto& c : cases) {
        const MotionContext context = equator(c.times, ras);
        const auto model = GreatCircleMotionModel::fit(context, all(context));
        EXPECT_EQ(model ? model->coefficient_count : 0u, c.expected);
    }
    // A single line of sight has no pole.
    const MotionContext still = equator({0, 10, 20}, {0.2, 0.2, 0.2});
    EXPECT_FALSE(GreatCircleMotionModel::fit(still, all(still)));
}

// A quadratic along-track motion across right ascension 0 is recovered without a jump.
TEST(GreatCircleMotionModel, RecoversQuadraticMotionThroughTheWrap) {
    std::vector<double> times, ras;
    for (int i = 0; i <= 8; ++i) {
        const double t = 15.0 * i;
        times.push_back(t);
        // fmod keeps each angle in [0, 2π), starting 2e-3 rad below 2π.
        ras.push_back(std::fmod(-2e-3 + 1e-5 * t + 2e-8 * t * t + 2 * std::numbers::pi, 2 * std::numbers::pi));
    }
    const MotionContext c = equator(times, ras);
    const auto model = GreatCircleMotionModel::fit(c, all(c));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->coefficient_count, 3u);
    // At the newest sample (t = 120 s) the rate is 1e-5 + 4e-8 * 120 rad/s.
    EXPECT_NEAR(std::abs(model->rate()), 1e-5 + 4e-8 * 120.0, 1e-12);
    // With x in units of 60 s the quadratic term is 2e-8 rad/s² times 60² = 7.2e-5 per x².
    EXPECT_NEAR(std::abs(model->coefficients[2]), 2e-8 * 3600.0, 1e-10);
    EXPECT_EQ(model->along_sigma, ARCSEC);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(model->residuals(c.directions[i], (times[i] - 120.0) / 60.0).along, 0.0, 1e-12);
    }
}

// The rate variance of a linear model is the ordinary-least-squares slope variance
// sigma^2 / sum (t - mean t)^2; a later arc on the same circle is predicted without residual.
TEST(GreatCircleMotionModel, TrackletMotionAndPairPrediction) {
    using tracklet_fixture::track;
    const double rate = 2e-5;
    const auto first = track("a", "s", 0.0, 10.0, 3, 0.4, 0.0, rate, 0.0);
    const auto later = track("b", "s", 600.0, 10.0, 5, 0.4 + rate * 600.0, 0.0, rate, 0.0);
    const auto a = tracklet_motion_model(first, tracklet_fixture::at(10.0), 0.4 + rate * 10.0, 0.0);
    const auto b = tracklet_motion_model(later, tracklet_fixture::at(620.0), 0.4 + rate * 620.0, 0.0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->model.coefficient_count, 2u);
    EXPECT_EQ(b->model.coefficient_count, 3u);
    EXPECT_NEAR(a->rate, rate, 1e-15);
    EXPECT_NEAR(b->rate, rate, 1e-13);
    EXPECT_DOUBLE_EQ(a->fit_offset, 10.0);
    EXPECT_NEAR(a->rate_variance, ARCSEC * ARCSEC / 200.0, 1e-12 * ARCSEC * ARCSEC);  // sum (t - 10)^2 = 200 s^2

    const auto p = GreatCircleMotionModel::predict(*a, *b, 610.0);
    EXPECT_NEAR(p.along_residual, 0.0, 1e-12);
    EXPECT_NEAR(p.cross_residual, 0.0, 1e-12);
    EXPECT_EQ(p.rate_a, a->rate);
    EXPECT_EQ(p.rate_b, b->rate);
    EXPECT_EQ(p.rate_variance_sum, a->rate_variance + b->rate_variance);
    const double x = (610.0 + 10.0 - 20.0) / 60.0;
    // The along variance adds a's leverage at x plus one, scaled by a's noise variance, to b's
    // along variance over its five samples; here x works out to 10.
    EXPECT_DOUBLE_EQ(p.along_variance,
                     (a->model.leverage(x) + 1.0) * ARCSEC * ARCSEC + b->model.along_sigma * b->model.along_sigma / 5.0);

    // An empty tracklet, or one sample without a declination, gives no model.
    EXPECT_FALSE(tracklet_motion_model({}, tracklet_fixture::at(0.0), 0.0, 0.0));
    auto blind = first;
    blind[1].topocentric_state.elements.declination.reset();
    EXPECT_FALSE(tracklet_motion_model(blind, tracklet_fixture::at(10.0), 0.4, 0.0));
}

}  // namespace great_circle_motion_model_test
