#include <gtest/gtest.h>

#include <cmath>

#include "estimation/filters/maneuver_monitor.hpp"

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

}  // namespace maneuver_monitor_test
