#include <gtest/gtest.h>

#include <cmath>

#include "elements/state_frame_transform.hpp"
#include "estimation/filters/extended_kalman_filter.hpp"
#include "estimation/filters/maneuver_monitor.hpp"
#include "filter_fixture.hpp"

namespace maneuver_monitor_test {

using namespace tarvelo;
using bodies::Observation;
using estimation::ManeuverMonitor;
constexpr auto TEME = frames::ReferenceFrame::TEME;

const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(60000, 0, time::TimeSystem::UTC);

// An observation at t seconds after T0 carrying right ascension and declination, plus range
// when asked.
Observation angles_at(double seconds, bool with_range = false, time::TimeSystem system = time::TimeSystem::UTC) {
    auto epoch = time::ModifiedJulianDate::from_parts(60000, 0, system).add_nanoseconds(std::llround(seconds * 1e9));
    elements::TopocentricElements el;
    el.right_ascension = 0.3;
    el.declination = 0.2;
    if (with_range) el.range = 1000.0;
    auto sensor = bodies::Sensor::make();
    sensor.id = "site";
    return Observation::make(sensor, {epoch, el, TEME, {epoch, {}, elements::CartesianVector{}, std::nullopt, TEME}});
}

void feed(ManeuverMonitor& m, const Observation& o, std::vector<double> z) {
    const auto k = static_cast<Eigen::Index>(z.size());
    m.update(o, Eigen::Map<Eigen::VectorXd>(z.data(), k), Eigen::MatrixXd::Identity(k, k));
}

TEST(ManeuverMonitor, SteadyTwoSigmaDetectsOnTheThirteenthSample) {
    ManeuverMonitor m;
    for (int k = 0; k < 13; ++k) {
        feed(m, angles_at(10.0 * k), {2.0, 0.0});
        EXPECT_EQ(m.detected("site"), k == 12) << k;
    }
    // Closed form: sum_{j<13} exp(-10 j / 3600).
    double expected = 0.0;
    for (int j = 0; j < 13; ++j) expected += std::exp(-10.0 * j / 3600.0);
    EXPECT_NEAR(*m.score("site"), expected, 1e-12);
}

// A verdict stays once made: after the detection, quiet samples bring the evidence back to 0
// (each takes the slack off) and a gap of an hour clears it, yet the sensor is still flagged,
// with the epoch of the sample that first reached the threshold, until a reset.
TEST(ManeuverMonitor, DetectionOutlivesTheEvidence) {
    ManeuverMonitor m;
    for (int k = 0; k < 5; ++k) feed(m, angles_at(10.0 * k), {4.0, 0.0});  // +3 a sample, decayed: 12 at the 5th
    ASSERT_TRUE(m.detected("site"));
    EXPECT_EQ(*m.detection_epoch("site"), angles_at(40.0).epoch());
    for (int k = 5; k < 30; ++k) feed(m, angles_at(10.0 * k), {0.0, 0.0});
    EXPECT_EQ(*m.score("site"), 0.0);
    feed(m, angles_at(290.0 + 3600.0), {0.0, 0.0});
    EXPECT_EQ(*m.score("site"), 0.0);
    EXPECT_TRUE(m.detected("site"));
    EXPECT_EQ(*m.detection_epoch("site"), angles_at(40.0).epoch());
    EXPECT_FALSE(m.detection_epoch("other"));
    m.reset();
    EXPECT_FALSE(m.detected("site"));
    EXPECT_FALSE(m.detection_epoch("site"));
}

TEST(ManeuverMonitor, NegativeSideWeightsAndGaps) {
    ManeuverMonitor m;
    feed(m, angles_at(0.0), {-3.0, 0.5});
    const auto* s = m.sensor("site");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->negative[0], 2.0);
    EXPECT_EQ(s->positive[0], 0.0);
    EXPECT_EQ(s->positive[1] + s->negative[1], 0.0);  // |z| <= 1 adds nothing

    feed(m, angles_at(3.0), {-3.0, 0.0});  // half weight 3 s later
    EXPECT_NEAR(s->negative[0], 2.0 * std::exp(-3.0 / 3600.0) + 1.0, 1e-12);
    const double before = s->negative[0];
    feed(m, angles_at(3.0), {-3.0, 0.0});  // same epoch: weight 0, no decay
    EXPECT_EQ(s->negative[0], before);

    feed(m, angles_at(3.0 + 3600.0), {0.0, 0.0});  // an hour's gap clears the evidence
    EXPECT_EQ(s->negative[0], 0.0);
    EXPECT_EQ(*m.score("site"), 0.0);
}

TEST(ManeuverMonitor, OnlyPresentChannelsAccumulate) {
    ManeuverMonitor m;
    feed(m, angles_at(0.0, true), {0.0, 0.0, 5.0});
    const auto* s = m.sensor("site");
    EXPECT_EQ(s->positive[2], 4.0);
    feed(m, angles_at(60.0), {3.0, 0.0});  // angles only: range keeps decaying
    EXPECT_NEAR(s->positive[2], 4.0 * std::exp(-60.0 / 3600.0), 1e-12);
    EXPECT_NEAR(s->positive[0], 2.0, 1e-12);
}

TEST(ManeuverMonitor, ZeroVarianceCreatesNoMonitor) {
    ManeuverMonitor m;
    m.update(angles_at(0.0), Eigen::Vector2d(5.0, 5.0), Eigen::Matrix2d::Zero());
    EXPECT_FALSE(m.score("site"));
    EXPECT_FALSE(m.detected("site"));
    m.update(angles_at(0.0), Eigen::VectorXd(0), Eigen::MatrixXd(0, 0));
    EXPECT_EQ(m.sensor("site"), nullptr);
}

TEST(ManeuverMonitor, UnconvertibleEpochNeverStopsTheUpdate) {
    // UTC then UT1 needs the finals table, which this test program never loads: the elapsed
    // time is unknown, the evidence is cleared and the sample counts in full.
    ManeuverMonitor m;
    feed(m, angles_at(0.0), {5.0, 0.0});
    feed(m, angles_at(10.0, false, time::TimeSystem::UT1), {3.0, 0.0});
    if (m.last_time_error()) {
        EXPECT_EQ(m.sensor("site")->positive[0], 2.0);
        EXPECT_FALSE(m.last_time_error()->empty());
    }
    m.reset();
    EXPECT_EQ(m.sensor("site"), nullptr);
    EXPECT_FALSE(m.last_time_error());
}

// A filter tracking a LEO object across a 2 m/s in-track burn, observed every 30 s for 2.5 h:
// its monitor flags the burn within minutes, the filter then follows the new orbit and the
// evidence decays to nothing by the end of the arc; after solve() the filter still reports the
// manoeuvre, with the epoch of its detection.
TEST(ManeuverMonitor, FilterReportsABurnAfterSolve) {
    const auto burn = test::at(1800.0);
    auto pre = test::numerical_satellite("pre", test::LEO_TRUTH);
    auto at_burn = *pre.get_state_at_epoch(burn, TEME);
    const auto axes = *elements::ric_rotation_from_inertial(at_burn);
    at_burn.velocity = elements::CartesianVector::from_eigen(at_burn.velocity->to_eigen() +
                                                             axes.transpose() * Eigen::Vector3d(0.0, 2e-3, 0.0));
    const auto post = test::numerical_satellite("post", at_burn);
    std::vector<Observation> obs;
    for (auto& o : test::arc_observations(pre, 300, 30.0)) {
        if (o.epoch() <= burn) obs.push_back(std::move(o));
    }
    for (auto& o : test::arc_observations(post, 300, 30.0)) {
        if (o.epoch() > burn) obs.push_back(std::move(o));
    }
    auto prior = test::numerical_satellite("prior", test::LEO_TRUTH);
    Eigen::VectorXd variances(6);
    variances << 1e-2, 1e-2, 1e-2, 1e-8, 1e-8, 1e-8;
    prior.covariance = elements::CovarianceMatrix{variances.asDiagonal(), elements::CovarianceType::InertialTeme};
    auto filter = *estimation::ExtendedKalmanFilter::create(obs, prior);
    // Process noise of 1e-12 km²/s³ lets the filter take up the new orbit within the arc.
    filter.core.process_noise = estimation::ProcessNoise::cartesian({1e-12, 1e-12, 1e-12}, {});
    const auto solved = filter.solve();
    ASSERT_TRUE(solved) << solved.error();
    const auto& monitor = filter.core.maneuver_monitor;
    std::optional<time::ModifiedJulianDate> first;
    for (const char* site : {"site-a", "site-b"}) {
        SCOPED_TRACE(site);
        ASSERT_TRUE(monitor.score(site));
        EXPECT_LT(*monitor.score(site), ManeuverMonitor::DETECTION_THRESHOLD);  // the evidence has gone
        if (!monitor.detected(site)) continue;
        const auto epoch = *monitor.detection_epoch(site);
        if (!first || epoch < *first) first = epoch;
    }
    ASSERT_TRUE(first) << "no sensor reports the burn after solve()";
    const double after = first->sub(burn)->in_seconds();
    EXPECT_GT(after, 0.0);
    EXPECT_LT(after, 900.0);
}

}  // namespace maneuver_monitor_test
