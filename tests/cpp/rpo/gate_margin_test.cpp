// The margin fold, the shadow margin, the sun angle and the crossing refinement on cases whose
// answers are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "propagation/rpo/windows/epoch_crossing.hpp"
#include "propagation/rpo/windows/rpo_constraints.hpp"
#include "propagation/targeting/targeting_error.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {
namespace gate_margin_test {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const ModifiedJulianDate kStart{60000, 0, time::TimeSystem::UTC};

// Relative states at kStart in RIC; passing no velocity lets a row test a rate gate that has no
// rate to read.
CartesianState relative(CartesianVector p, std::optional<CartesianVector> v) {
    return CartesianState{kStart, p, v, std::nullopt, frames::ReferenceFrame::RIC};
}

RPOIllumination lighting(double sun_angle, double target, double sensor) { return {sun_angle, target, sensor}; }

// Each row checks one folded margin. A gate that cannot be evaluated folds to minus infinity
// instead of passing: missing velocity or illumination, a zero or infinite range, or a NaN
// setting.
TEST(FoldGateMargin, TableOfStatesAndGateSets) {
    struct Case {
        const char* name;
        CartesianState state;
        std::optional<RPOIllumination> illumination;
        RPOConstraints gates;
        double margin;
    };
    RPOConstraints rate;
    rate.maximum_range_rate = 0.01;
    RPOConstraints sun;
    sun.minimum_sun_angle = 0.5;
    RPOConstraints sensor;
    sensor.allow_sensor_eclipse = false;
    RPOConstraints target;
    target.allow_target_eclipse = false;
    RPOConstraints nan_min;
    nan_min.minimum_range = kNaN;
    RPOConstraints nan_rate;
    nan_rate.maximum_range_rate = kNaN;
    RPOConstraints nan_sun;
    nan_sun.minimum_sun_angle = kNaN;
    RPOConstraints band;
    band.minimum_range = 2.0;
    band.maximum_range = 12.0;
    const auto x1 = relative({1, 0, 0}, std::nullopt);
    const auto moving = relative({10, 0, 0}, CartesianVector{0.002, 0.5, 0});
    // The moving state is 10 km out along radial with radial rate 0.002, so the rate margin is
    // 0.01 - 0.002 = 0.008 and the 2 to 12 km band gives min(10 - 2, 12 - 10) = 2; with no gates
    // set, the sun angle 0.25 is still smaller than the range 10 and wins.
    const std::vector<Case> cases{
        {"default is the range", x1, std::nullopt, {}, 1.0},
        {"zero range", relative({0, 0, 0}, std::nullopt), std::nullopt, {}, -kInf},
        {"non-finite range", relative({kInf, 0, 0}, std::nullopt), std::nullopt, {}, -kInf},
        {"rate without velocity", x1, std::nullopt, rate, -kInf},
        {"rate with velocity", moving, std::nullopt, rate, 0.01 - 0.002},
        {"band, nearer edge", moving, std::nullopt, band, 2.0},
        {"sun gate without illumination", x1, std::nullopt, sun, -kInf},
        {"sun gate below its minimum", x1, lighting(0.4, 1, 1), sun, 0.4 - 0.5},
        {"sensor in shadow", moving, lighting(3.0, 5, -3), sensor, -3.0},
        {"target in shadow", moving, lighting(3.0, -3, 5), target, -3.0},
        {"target eclipse without illumination", x1, std::nullopt, target, -kInf},
        {"sun angle always folds in", moving, lighting(0.25, 1, 1), {}, 0.25},
        {"degenerate sun angle", moving, lighting(kNaN, 1, 1), {}, -kInf},
        {"NaN minimum range", moving, std::nullopt, nan_min, -kInf},
        {"NaN rate cap", moving, std::nullopt, nan_rate, -kInf},
        {"NaN sun minimum is enabled", moving, std::nullopt, nan_sun, -kInf},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(fold_gate_margin(c.state, c.illumination, c.gates), c.margin) << c.name;
}

// With the Sun along +x the shadow is the cylinder of radius 6378.137 behind Earth. On the sunlit
// side the margin is the distance to its edge: diagonal, hypot(100, 9000 - 6378.137), or just the
// 100 km to the x = 0 plane. Behind Earth it is negative inside, -6378.137 on the axis and
// -378.137 at 6000 off it, and 8000 - 6378.137 outside.
TEST(RPOIllumination, ShadowMarginOfTheCylinder) {
    const CartesianVector sun{1.5e8, 0, 0};
    EXPECT_DOUBLE_EQ(earth_shadow_margin({100, 9000, 0}, sun), std::hypot(100.0, 9000 - 6378.137));
    EXPECT_DOUBLE_EQ(earth_shadow_margin({100, 10, 0}, sun), 100.0);
    EXPECT_DOUBLE_EQ(earth_shadow_margin({-7000, 0, 0}, sun), -6378.137);
    EXPECT_NEAR(earth_shadow_margin({-7000, 6000, 0}, sun), -378.137, 1e-9);
    EXPECT_NEAR(earth_shadow_margin({-7000, 0, 8000}, sun), 8000 - 6378.137, 1e-9);
    // A zero Sun vector gives no shadow direction, and the margin is plus infinity.
    EXPECT_EQ(earth_shadow_margin({-7000, 0, 0}, {0, 0, 0}), kInf);
    // A target margin of exactly zero counts as lit; a NaN one does not.
    EXPECT_TRUE((RPOIllumination{1.0, 0.0, 0.0}.is_target_lit()));
    EXPECT_FALSE((RPOIllumination{1.0, kNaN, 0.0}.is_target_lit()));
}

TEST(RPOIllumination, SunAngleAtTheLineConfigurations) {
    const CartesianVector sun{1.5e8, 0, 0};
    // Sun behind the chaser: pi; Sun beyond the target: 0; chaser on the target: NaN.
    EXPECT_DOUBLE_EQ(RPOIllumination::from_geometry({7001, 0, 0}, {7000, 0, 0}, sun).sun_angle, std::numbers::pi);
    EXPECT_DOUBLE_EQ(RPOIllumination::from_geometry({6999, 0, 0}, {7000, 0, 0}, sun).sun_angle, 0.0);
    EXPECT_TRUE(std::isnan(RPOIllumination::from_geometry({7000, 0, 0}, {7000, 0, 0}, sun).sun_angle));
    // A chaser at the Sun's own position has no direction to the Sun, so the angle is NaN, as it
    // is for a chaser coincident with the target.
    EXPECT_TRUE(std::isnan(RPOIllumination::from_geometry(sun, {7000, 0, 0}, sun).sun_angle));
    const CartesianState chief{kStart, {7000, 0, 0}, std::nullopt, std::nullopt, frames::ReferenceFrame::TEME};
    // A chief without velocity yields no illumination. With velocity and a zero offset the
    // illumination exists, yet the zero range still folds to minus infinity.
    EXPECT_FALSE(RPOIllumination::at_epoch(kStart, chief, {1, 0, 0}).has_value());
    CartesianState moving = chief;
    moving.velocity = CartesianVector{0, 7.5, 0};
    // A TT epoch reaches the Sun series without the time tables.
    const ModifiedJulianDate tt{60000, 0, time::TimeSystem::TT};
    const auto coincident = RPOIllumination::at_epoch(tt, moving, {0, 0, 0});
    ASSERT_TRUE(coincident.has_value());
    EXPECT_EQ(fold_gate_margin(CartesianState{kStart, {0, 0, 0}}, coincident, {}), -kInf);
}

// The linear probe is zero at 37.25 s; given its exact end values, the crossing is found in at
// most two calls. Ends that are already zero return that end; ends without a sign change, or with
// a NaN, return the 50 s midpoint.
TEST(RefineEpochCrossing, TableOfBrackets) {
    const ModifiedJulianDate hi = add_seconds(kStart, 100.0);
    int evaluations = 0;
    auto linear = [&](const ModifiedJulianDate& t) {
        ++evaluations;
        return eop::elapsed_seconds(t, kStart).value_or(kNaN) - 37.25;
    };
    EXPECT_EQ(refine_epoch_crossing(kStart, hi, -37.25, 62.75, linear), add_seconds(kStart, 37.25));
    EXPECT_LE(evaluations, 2);
    evaluations = 0;
    EXPECT_EQ(refine_epoch_crossing(kStart, hi, 0.0, 1.0, linear), kStart);
    EXPECT_EQ(refine_epoch_crossing(kStart, hi, -1.0, 0.0, linear), hi);
    EXPECT_EQ(refine_epoch_crossing(kStart, hi, 1.0, 2.0, linear), add_seconds(kStart, 50.0));
    EXPECT_EQ(refine_epoch_crossing(kStart, hi, kNaN, 2.0, linear), add_seconds(kStart, 50.0));
    // A 500 ns bracket is returned at its midpoint without any call, which is why the count is
    // still zero after all these rows.
    const ModifiedJulianDate narrow = kStart.add_nanoseconds(500);
    EXPECT_EQ(refine_epoch_crossing(kStart, narrow, -1.0, 1.0, linear), kStart.add_nanoseconds(250));
    EXPECT_EQ(evaluations, 0);
    // A probe that always reports a closed gate stops after one call, at the midpoint.
    auto closed = [&](const ModifiedJulianDate&) {
        ++evaluations;
        return -kInf;
    };
    EXPECT_EQ(refine_epoch_crossing(kStart, hi, -1.0, 1.0, closed), add_seconds(kStart, 50.0));
    EXPECT_EQ(evaluations, 1);
    // A jump without a zero: the result sits in the last bracket around it, within 10 calls.
    evaluations = 0;
    const ModifiedJulianDate jump = add_seconds(kStart, 61.0);
    auto step = [&](const ModifiedJulianDate& t) {
        ++evaluations;
        return t < jump ? -1.0 : 1.0;
    };
    const ModifiedJulianDate found = refine_epoch_crossing(kStart, hi, -1.0, 1.0, step);
    EXPECT_LE(evaluations, 10);
    // 100 / 32 = 3.125 s is the width of the 100 s bracket after five halvings.
    EXPECT_NEAR(eop::elapsed_seconds(found, jump).value_or(kNaN), 0.0, 100.0 / 32.0);
}

}  // namespace gate_margin_test
}  // namespace tarvelo::propagation
