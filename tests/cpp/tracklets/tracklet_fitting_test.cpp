#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "estimation/tracklets/polynomial_fit.hpp"
#include "estimation/tracklets/tracklet_fitting.hpp"
#include "tracklet_fixture.hpp"

namespace {

using namespace tarvelo;
using estimation::PolynomialFitStatus;
using estimation::Tracklet;
using estimation::TrackletModality;
using tracklet_fixture::observation;

TEST(PolynomialFit, DegreeAndStatusFollowTheSamples) {
    struct Case {
        const char* name;
        std::vector<estimation::PolynomialSample> samples;
        double scale;
        PolynomialFitStatus status;
        int coefficients;
    };
    const Case cases[] = {
        {"two samples: exact line", {{0, 1, 1}, {2, 3, 1}}, 1.0, PolynomialFitStatus::Exact, 2},
        {"three samples: exact quadratic", {{0, 1, 1}, {1, 2, 1}, {2, 5, 1}}, 1.0, PolynomialFitStatus::Exact, 3},
        {"two distinct times: line with freedom", {{0, 1, 1}, {0, 1, 1}, {2, 3, 1}, {2, 3, 1}}, 1.0,
         PolynomialFitStatus::Validated, 2},
        {"zero scale", {{0, 1, 1}, {2, 3, 1}}, 0.0, PolynomialFitStatus::Failed, 0},
        {"NaN scale", {{0, 1, 1}, {2, 3, 1}}, std::nan(""), PolynomialFitStatus::Failed, 0},
        {"zero sigma", {{0, 1, 0}, {2, 3, 1}}, 1.0, PolynomialFitStatus::Failed, 0},
        {"one sample", {{0, 1, 1}}, 1.0, PolynomialFitStatus::Failed, 0},
        {"one time only", {{1, 1, 1}, {1, 2, 1}}, 1.0, PolynomialFitStatus::Failed, 0},
    };
    for (const auto& c : cases) {
        const auto fit = estimation::fit_polynomial(c.samples, 1.0, c.scale);
        EXPECT_EQ(fit.status, c.status) << c.name;
        EXPECT_EQ(fit.coefficient_count, c.coefficients) << c.name;
    }
    // y = t^2 = 1 + 2u + u^2 with u = t - 1.
    const auto exact = estimation::fit_polynomial({{0, 0, 1}, {1, 1, 1}, {2, 4, 1}}, 1.0, 1.0);
    EXPECT_NEAR(exact.coefficients[0], 1.0, 1e-12);
    EXPECT_NEAR(exact.coefficients[1], 2.0, 1e-12);
    EXPECT_NEAR(exact.coefficients[2], 1.0, 1e-12);
}

TEST(PolynomialFit, ScalesAByThePoorFitOfAQuadraticAndAddsTheCubicDifference) {
    // A cubic signal: the quadratic misses it, so chi^2 inflates the covariance and the cubic's
    // differing coefficients add to the variances; a clean quadratic keeps the plain inverse.
    std::vector<estimation::PolynomialSample> cubic, clean;
    for (int i = 0; i < 6; ++i) {
        const double u = -1.0 + 0.4 * i;
        cubic.push_back({u, u * u * u, 0.01});
        clean.push_back({u, 1.0 + u * u, 0.01});
    }
    const auto bent = estimation::fit_polynomial(cubic, 0.0, 1.0);
    const auto plain = estimation::fit_polynomial(clean, 0.0, 1.0);
    ASSERT_EQ(bent.status, PolynomialFitStatus::Validated);
    ASSERT_EQ(plain.status, PolynomialFitStatus::Validated);
    // Same times and weights, so the same unscaled inverse: the off-diagonal ratio is the chi^2
    // scale alone. The cubic fit of a pure u^3 signal has c1 = 0, so the quadratic's slope adds
    // its square to the slope variance.
    const double scale = bent.covariance(0, 2) / plain.covariance(0, 2);
    EXPECT_GT(scale, 1.0);
    EXPECT_NEAR(bent.covariance(1, 1), scale * plain.covariance(1, 1) + bent.coefficients[1] * bent.coefficients[1],
                1e-12 * bent.covariance(1, 1));
    EXPECT_NEAR(bent.covariance(0, 0), scale * plain.covariance(0, 0), 1e-12 * bent.covariance(0, 0));
}

TEST(FitLine, RefusesDegenerateInput) {
    EXPECT_FALSE(estimation::fit_line({{1, 2}}));
    EXPECT_FALSE(estimation::fit_line({{1, 2}, {1, 3}}));
    const auto line = estimation::fit_line({{0, 1}, {1, 3}, {2, 5}});
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->first, 1.0, 1e-12);
    EXPECT_NEAR(line->second, 2.0, 1e-12);
}

std::vector<bodies::Observation> quadratic_arc(int count, double step) {
    std::vector<bodies::Observation> out;
    for (int i = 0; i < count; ++i) {
        const double t = step * i;
        auto o = observation("o" + std::to_string(i), "s", t, 1.0 + 1e-3 * t + 2e-6 * t * t,
                             0.3 - 5e-4 * t - 1e-6 * t * t);
        o.topocentric_state.origin_state.position = {6378.0 + 0.5 * t, 10.0 * t, 3e-3 * t * t};
        out.push_back(o);
    }
    return out;
}

TEST(TrackletFit, ExtrasFollowTheNumberOfObservations) {
    struct Case {
        int count;
        bool covariances;
        bool observer_acceleration;
    };
    for (const auto& c : {Case{2, false, false}, Case{3, false, true}, Case{5, true, true}}) {
        const auto arc = quadratic_arc(c.count, 20.0);
        const auto fit = estimation::fit(Tracklet::make("s", arc, TrackletModality::OpticalAngles));
        ASSERT_TRUE(fit) << c.count;
        const double tc = 10.0 * (c.count - 1);
        EXPECT_EQ(fit->epoch, tracklet_fixture::at(tc)) << c.count;
        EXPECT_EQ(fit->right_ascension_covariance.has_value(), c.covariances) << c.count;
        EXPECT_EQ(fit->declination_covariance.has_value(), c.covariances) << c.count;
        EXPECT_EQ(fit->right_ascension_acceleration.has_value(), c.covariances) << c.count;
        EXPECT_EQ(fit->observer_acceleration.has_value(), c.observer_acceleration) << c.count;
        EXPECT_FALSE(fit->range) << c.count;
        EXPECT_EQ(fit->observer_state.epoch, fit->epoch);
        EXPECT_NEAR(fit->observer_state.position.y, 10.0 * tc, 1e-9);  // bracketing pair, interpolated
        if (c.count == 2) continue;
        // Noise-free quadratic: value, rate and acceleration at tc are exact.
        EXPECT_NEAR(fit->right_ascension, 1.0 + 1e-3 * tc + 2e-6 * tc * tc, 1e-12) << c.count;
        EXPECT_NEAR(fit->right_ascension_rate, 1e-3 + 4e-6 * tc, 1e-12) << c.count;
        EXPECT_NEAR(fit->declination_rate, -5e-4 - 2e-6 * tc, 1e-12) << c.count;
        EXPECT_NEAR(fit->observer_acceleration->z, 6e-3, 1e-12) << c.count;
        if (c.covariances) EXPECT_NEAR(*fit->declination_acceleration, -2e-6, 1e-12);
    }
}

TEST(TrackletFit, RightAscensionIsUnwrappedAcrossZero) {
    std::vector<bodies::Observation> arc;
    for (int i = 0; i < 5; ++i) {
        double ra = -0.002 + 1e-3 * i;
        if (ra < 0.0) ra += 2.0 * std::numbers::pi;
        arc.push_back(observation("o" + std::to_string(i), "s", 10.0 * i, ra, 0.2));
    }
    const auto fit = estimation::fit(Tracklet::make("s", arc, TrackletModality::OpticalAngles));
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->right_ascension, 0.0, 1e-12);
    EXPECT_NEAR(fit->right_ascension_rate, 1e-4, 1e-12);
}

TEST(TrackletFit, ArcOverACelestialPoleIsFollowedAlongItsOwnCircle) {
    // Uniform motion along a great circle from declination 30 deg over a point 2 deg from the
    // north celestial pole, 0.5 deg/s for 290 s, as a LEO pass over a mid-latitude telescope.
    // Right ascension swings half a turn near the pole, which no quadratic in it follows; the fit
    // must still give the track's own angles and rates at mid-arc, taken here by differencing the
    // exact track.
    const double deg = std::numbers::pi / 180.0, rate = 0.5 * deg;
    const Eigen::Vector3d a = estimation::line_of_sight(175.0 * deg, 30.0 * deg);
    const Eigen::Vector3d near_pole = estimation::line_of_sight(265.0 * deg, 88.0 * deg);
    const Eigen::Vector3d b = (near_pole - near_pole.dot(a) * a).normalized();
    const auto angles = [&](double s) {
        const Eigen::Vector3d v = std::cos(rate * s) * a + std::sin(rate * s) * b;
        return std::pair{std::atan2(v.y(), v.x()), std::asin(v.z())};
    };
    std::vector<bodies::Observation> arc;
    for (int i = 0; i < 30; ++i) {
        const double s = -145.0 + 10.0 * i;
        const auto [ra, dec] = angles(s);
        arc.push_back(observation("o" + std::to_string(i), "s", 145.0 + s, ra, dec));
    }
    const auto fit = estimation::fit(Tracklet::make("s", arc, TrackletModality::OpticalAngles));
    ASSERT_TRUE(fit);
    // Steps that keep truncation and rounding of the differences under the tolerances.
    const auto difference = [&](double h, int order) {
        const auto [ra_before, dec_before] = angles(-h);
        const auto [ra_after, dec_after] = angles(h);
        if (order == 1) return std::pair{(ra_after - ra_before) / (2.0 * h), (dec_after - dec_before) / (2.0 * h)};
        return std::pair{(ra_after - 2.0 * 175.0 * deg + ra_before) / (h * h),
                         (dec_after - 2.0 * 30.0 * deg + dec_before) / (h * h)};
    };
    const auto [ra_rate, dec_rate] = difference(1e-3, 1);
    const auto [ra_acceleration, dec_acceleration] = difference(1e-2, 2);
    EXPECT_NEAR(fit->right_ascension, 175.0 * deg, 1e-9);
    EXPECT_NEAR(fit->declination, 30.0 * deg, 1e-9);
    EXPECT_NEAR(fit->right_ascension_rate, ra_rate, 1e-11);
    EXPECT_NEAR(fit->declination_rate, dec_rate, 1e-11);
    ASSERT_TRUE(fit->right_ascension_acceleration && fit->declination_acceleration);
    EXPECT_NEAR(*fit->right_ascension_acceleration, ra_acceleration, 1e-10);
    EXPECT_NEAR(*fit->declination_acceleration, dec_acceleration, 1e-10);
    // One arcsecond over thirty detections: each angle is known to a fraction of it on the sky.
    const double sigma = 4.848136811095359e-6;
    for (const double spread : {std::sqrt((*fit->right_ascension_covariance)(0, 0)) * std::cos(30.0 * deg),
                                std::sqrt((*fit->declination_covariance)(0, 0))}) {
        EXPECT_GT(spread, 0.1 * sigma);
        EXPECT_LT(spread, sigma);
    }
}

TEST(TrackletFit, UnusableArcsGiveNoFit) {
    auto reversed = quadratic_arc(4, 10.0);
    std::ranges::reverse(reversed);
    auto missing = quadratic_arc(4, 10.0);
    missing[2].topocentric_state.elements.declination.reset();
    auto one_epoch = quadratic_arc(3, 0.0);
    const std::pair<const char*, std::vector<bodies::Observation>> cases[] = {
        {"reversed", reversed}, {"missing declination", missing}, {"one epoch", one_epoch},
        {"one observation", quadratic_arc(1, 1.0)}};
    for (const auto& [name, arc] : cases)
        EXPECT_FALSE(estimation::fit(Tracklet::make("s", arc, TrackletModality::OpticalAngles))) << name;
}

TEST(TrackletFit, RangesAndMeasuredRates) {
    auto arc = quadratic_arc(4, 10.0);
    for (int i = 0; i < 4; ++i) {
        arc[i].topocentric_state.elements.range = 1000.0 + 2.0 * 10.0 * i;
        arc[i].topocentric_state.elements.range_rate = i == 2 ? std::nullopt : std::optional(7.0);
        arc[i].topocentric_state.elements.right_ascension_rate = 0.01 + 1e-4 * 10.0 * i;
    }
    const auto radar = estimation::fit(Tracklet::make("s", arc, TrackletModality::Radar));
    ASSERT_TRUE(radar && radar->range);
    EXPECT_NEAR(radar->range->first, 1030.0, 1e-9);
    EXPECT_NEAR(radar->range->second, 2.0, 1e-12);  // one range rate missing: the range line's slope
    // Measured right-ascension rates, none for declination: the rate is measured, no covariances.
    EXPECT_NEAR(radar->right_ascension_rate, 0.01 + 1e-4 * 15.0, 1e-12);
    EXPECT_FALSE(radar->right_ascension_covariance);
    const auto optical = estimation::fit(Tracklet::make("s", arc, TrackletModality::OpticalAngles));
    ASSERT_TRUE(optical);
    EXPECT_FALSE(optical->range);
}

TEST(TrackletFit, ObserverStatesInTwoFramesTakeTheNearestObservation) {
    auto arc = quadratic_arc(2, 20.0);
    arc[1].topocentric_state.origin_state.reference_frame = frames::ReferenceFrame::J2000;
    arc.push_back(quadratic_arc(3, 12.0)[2]);  // at 24 s, so tc = 12 s is bracketed by 0 s and 20 s
    arc[2].id = "late";
    arc[2].topocentric_state.origin_state.reference_frame = frames::ReferenceFrame::J2000;
    const auto fit = estimation::fit(Tracklet::make("s", arc, TrackletModality::OpticalAngles));
    ASSERT_TRUE(fit);
    // The bracketing pair disagrees in frame: the observation nearest tc (20 s) is used as it is.
    EXPECT_EQ(fit->observer_state.reference_frame, frames::ReferenceFrame::J2000);
    EXPECT_DOUBLE_EQ(fit->observer_state.position.y, 200.0);
    EXPECT_FALSE(fit->observer_acceleration);
}

TEST(TrackletFit, ParallelFitsKeepInputOrder) {
    std::vector<Tracklet> tracklets;
    for (int k = 0; k < 20; ++k)
        tracklets.push_back(Tracklet::make("s" + std::to_string(k), quadratic_arc(k % 3 == 1 ? 1 : 4 + k % 3, 5.0),
                                           TrackletModality::OpticalAngles));
    const auto fits = estimation::fit_parallel(tracklets);
    ASSERT_EQ(fits.size(), tracklets.size());
    for (std::size_t k = 0; k < fits.size(); ++k) {
        const auto serial = estimation::fit(tracklets[k]);
        ASSERT_EQ(fits[k].has_value(), serial.has_value()) << k;
        if (serial) EXPECT_EQ(fits[k]->epoch, serial->epoch) << k;
    }
}

}  // namespace
