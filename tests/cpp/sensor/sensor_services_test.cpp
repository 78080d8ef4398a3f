// The visibility check, the noise calibration clamp, the bistatic link budget worked by hand and
// the field-of-view sweep against a dense scan of the off-boresight angle.
#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "bodies/body_position.hpp"
#include "bodies/sensor/bistatic_link_budget.hpp"
#include "bodies/sensor/field_of_view_sweep.hpp"
#include "bodies/sensor/sensor_calibration_limits.hpp"
#include "bodies/sensor/visibility.hpp"
#include "sensor_fixtures.hpp"

namespace {

using namespace tarvelo;
using bodies::LookGeometry;
using bodies::SensorCalibrationLimits;
using sensor_test::EPOCH;
using V = Eigen::Vector3d;

// pi / 180, for the telescope limits and field-of-view half-angles.
constexpr double D2R = 0.017453292519943295;

// Visibility needs the same epoch value and time system, so even the same instant expressed in TAI
// is refused; range and Sun-angle gates are probed just inside and just outside the limit.
TEST(ObservationConstraintsSatisfied, SameInstantOnlyAndTheMarginSign) {
    const elements::CartesianState observer{EPOCH, {7000, 0, 0}, std::nullopt, std::nullopt,
                                            frames::ReferenceFrame::TEME};
    elements::CartesianState target = observer;
    target.position = {7000, 2000, 500};
    bodies::SensorConstraints open;
    EXPECT_TRUE(bodies::observation_constraints_satisfied(observer, target, open));
    target.epoch = EPOCH.add_nanoseconds(1);
    EXPECT_FALSE(bodies::observation_constraints_satisfied(observer, target, open));
    target.epoch = *EPOCH.to_system(time::TimeSystem::TAI);  // the same instant in another scale
    EXPECT_FALSE(bodies::observation_constraints_satisfied(observer, target, open));
    target.epoch = EPOCH;
    // A range gate just below and just above the distance.
    const double range = (target.position - observer.position).magnitude();
    // The range is sqrt(2000^2 + 500^2), about 2061.6 km, so 1e-12 puts the gate about 2e-9 km
    // either side.
    open.maximum_range = range * (1 - 1e-12);
    EXPECT_FALSE(bodies::observation_constraints_satisfied(observer, target, open));
    open.maximum_range = range * (1 + 1e-12);
    EXPECT_TRUE(bodies::observation_constraints_satisfied(observer, target, open));
    // The Sun exclusion angle as the independent angle to the analytic Sun.
    const V sun = *bodies::sun_position_at_epoch(EPOCH, PerformancePriority::Speed);
    const V los(0, 2000, 500), o(7000, 0, 0);
    // atan2(|a x b|, a . b) stays accurate near 0 and pi, unlike acos of a normalised dot product.
    const double sun_angle = std::atan2(los.cross(sun - o).norm(), los.dot(sun - o));
    bodies::SensorConstraints sun_gate;
    sun_gate.minimum_sun_angle = sun_angle - 1e-9;
    EXPECT_TRUE(bodies::observation_constraints_satisfied(observer, target, sun_gate));
    sun_gate.minimum_sun_angle = sun_angle + 1e-9;
    EXPECT_FALSE(bodies::observation_constraints_satisfied(observer, target, sun_gate));
    // Coincident positions are degenerate, never visible.
    EXPECT_FALSE(bodies::observation_constraints_satisfied(observer, observer, {}));
}

// Each case sets three noises, clamps them and checks the results: telescope limits keep angular
// noise between 0.0003 and 0.03 degrees, the antenna caps range noise at 5, and absent channels
// stay absent.
TEST(SensorCalibrationLimits, ClampRules) {
    struct Case {
        const char* what;
        SensorCalibrationLimits limits;
        std::optional<double> angular, range, range_rate;
        std::optional<double> angular_after, range_after, range_rate_after;
    };
    // Floor above ceiling: the table expects the ceiling, 1.0, whether the input lies below or
    // above both.
    SensorCalibrationLimits inverted;
    inverted.minimum_range_noise = 2.0;
    inverted.maximum_range_noise = 1.0;
    SensorCalibrationLimits ceiling_only;
    ceiling_only.maximum_range_noise = 1.0;
    SensorCalibrationLimits floor_only;
    floor_only.minimum_range_noise = 1.0;
    const double nan = std::nan("");
    const std::vector<Case> cases{
        {"telescope raises a tiny angular noise", SensorCalibrationLimits::telescope(), 1e-7, 3.0, std::nullopt,
         0.0003 * D2R, 3.0, std::nullopt},
        {"telescope lowers a large one", SensorCalibrationLimits::telescope(), 1.0, std::nullopt, std::nullopt,
         0.03 * D2R, std::nullopt, std::nullopt},
        {"antenna never creates a channel", SensorCalibrationLimits::antenna(), std::nullopt, 10.0, std::nullopt,
         std::nullopt, 5.0, std::nullopt},
        {"floor above ceiling gives the ceiling (below)", inverted, std::nullopt, 0.5, std::nullopt, std::nullopt, 1.0,
         std::nullopt},
        {"floor above ceiling gives the ceiling (above)", inverted, std::nullopt, 3.0, std::nullopt, std::nullopt, 1.0,
         std::nullopt},
        {"ceiling only leaves a smaller noise", ceiling_only, std::nullopt, 0.5, std::nullopt, std::nullopt, 0.5,
         std::nullopt},
        {"floor only leaves a larger noise", floor_only, std::nullopt, 3.0, std::nullopt, std::nullopt, 3.0,
         std::nullopt},
        {"no bounds change nothing", SensorCalibrationLimits{}, 1.0, 2.0, 3.0, 1.0, 2.0, 3.0},
    };
    for (const Case& c : cases) {
        bodies::Sensor s;
        s.angular_noise = c.angular;
        s.range_noise = c.range;
        s.range_rate_noise = c.range_rate;
        c.limits.clamp_sensor_noise(s);
        EXPECT_EQ(s.angular_noise, c.angular_after) << c.what;
        EXPECT_EQ(s.range_noise, c.range_after) << c.what;
        EXPECT_EQ(s.range_rate_noise, c.range_rate_after) << c.what;
    }
    // A NaN angular noise comes out still NaN, while an infinite TDOA noise is brought down to the
    // antenna's 1e-7.
    bodies::Sensor s;
    s.angular_noise = nan;
    s.tdoa_noise = std::numeric_limits<double>::infinity();
    SensorCalibrationLimits::antenna().clamp_sensor_noise(s);
    EXPECT_TRUE(std::isnan(*s.angular_noise));
    EXPECT_EQ(s.tdoa_noise, 1e-7);
}

// Doubling EIRP doubles the bound, doubling the frequency halves lambda and quarters it, a zero
// minimum SNR gives infinity, and a negative cross-section gives a negative bound.
TEST(BistaticLinkBudget, RadarEquationByHand) {
    const auto budget = bodies::BistaticLinkBudget::illustrative();
    bodies::Transmitter tx;
    tx.eirp = 1000.0;
    // c / f = 1 m exactly, so lambda squared drops out of the hand formula.
    tx.carrier_frequency = 299792458.0;  // lambda = 1 m
    // 1000 * 1000 * 1 * 1 / ((4 pi)^3 * 1.380649e-23 * 290 * 1e6 * 2 * 10) m^4, times 1e-12 km^4/m^4.
    const double by_hand = 1e6 / (std::pow(4 * M_PI, 3) * 1.380649e-23 * 290.0 * 1e6 * 2.0 * 10.0) * 1e-12;
    EXPECT_NEAR(budget.max_range_product_squared(tx), by_hand, 1e-12 * by_hand);
    EXPECT_DOUBLE_EQ(budget.max_range_product_squared(tx), 6293.020285471718);
    bodies::Transmitter doubled = tx;
    doubled.eirp *= 2;
    EXPECT_DOUBLE_EQ(budget.max_range_product_squared(doubled), 2 * 6293.020285471718);
    doubled = tx;
    doubled.carrier_frequency *= 2;
    EXPECT_DOUBLE_EQ(budget.max_range_product_squared(doubled), 6293.020285471718 / 4);
    auto b = budget;
    b.minimum_snr = 0.0;
    EXPECT_EQ(b.max_range_product_squared(tx), std::numeric_limits<double>::infinity());
    b = budget;
    b.target_rcs = -1.0;
    EXPECT_LT(b.max_range_product_squared(tx), 0.0);
}

// Normalising three independent normal draws gives a direction uniform on the sphere.
V random_unit(std::mt19937_64& rng) {
    std::normal_distribution<double> n;
    return V(n(rng), n(rng), n(rng)).normalized();
}

// A target on a straight line, knots without velocity (linear lookups).
elements::Ephemeris straight_line(const V& p0, const V& v, double duration) {
    std::vector<elements::CartesianState> knots;
    for (int k = 0; k <= 10; ++k) {
        const double t = duration * k / 10.0;
        knots.push_back({EPOCH.add_span(time::TimeSpan::from_seconds(t)), elements::CartesianVector::from_eigen(p0 + v * t),
                         std::nullopt, std::nullopt, frames::ReferenceFrame::TEME});
    }
    return *elements::Ephemeris::from_states("other", knots);
}

// Each trial draws an observer on a 6378 km sphere moving up to 5 km, a target 1000 to 3000 km out
// at up to 7 km/s, a 0.5 to 2.5 degree half-angle, and boresights aimed near the target with up to
// 0.01 perturbation.
TEST(FieldOfViewSweep, CertifiedSweepsNeverLeaveTheAdmittedAngle) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int certified = 0, refused = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const double duration = 10.0 + 290.0 * u(rng);
        const V o1 = random_unit(rng) * 6378.0, o2 = o1 + random_unit(rng) * 5.0 * u(rng);
        const V aim = random_unit(rng);
        const V p0 = o1 + aim * (1000.0 + 2000.0 * u(rng));
        const V v = random_unit(rng) * 7.0 * u(rng);
        const auto target = straight_line(p0, v, duration);
        const V p1 = p0 + v * duration;
        const double half = (0.5 + 2.0 * u(rng)) * D2R;
        const LookGeometry start{o1, ((p0 - o1).normalized() + random_unit(rng) * 0.01 * u(rng)).normalized(), half,
                                 EPOCH};
        const LookGeometry end{o2, ((p1 - o2).normalized() + random_unit(rng) * 0.01 * u(rng)).normalized(), half,
                               EPOCH.add_span(time::TimeSpan::from_seconds(duration))};
        const auto sweep = bodies::sweep_between(start, end);
        ASSERT_TRUE(sweep.has_value());
        const double theta0 = bodies::off_boresight_angle(start, p0), theta1 = bodies::off_boresight_angle(end, p1);
        // sweep_contains leaves the endpoints to the caller, so trials starting or ending outside
        // are skipped.
        if (theta0 > half || theta1 > half) continue;
        // A bound on the angle's rate: the boresight's turn plus the line of sight's turn.
        double min_range = 1e300;
        for (int k = 0; k <= 1000; ++k) {
            const double s = k / 1000.0;
            min_range = std::min(min_range, (p0 + v * s * duration - ((1 - s) * o1 + s * o2)).norm());
        }
        // The line of sight turns no faster than the relative speed over the range, so adding the
        // boresight rate bounds how fast the off-boresight angle changes.
        const double rate = sweep->boresight_rate + (v - sweep->origin_velocity).norm() / min_range;
        if (!bodies::sweep_contains(*sweep, target, half, rate, theta0, theta1)) {
            ++refused;
            continue;
        }
        ++certified;
        // Each certified sweep is checked at 2001 points, with the origin interpolated linearly
        // and the boresight as a normalised linear blend, allowing 1e-12 rad of rounding.
        for (int k = 0; k <= 2000; ++k) {
            const double s = k / 2000.0;
            const V origin = (1 - s) * o1 + s * o2;
            const V bore = ((1 - s) * start.boresight + s * end.boresight).normalized();
            const LookGeometry look{origin, bore, half, EPOCH};
            ASSERT_LE(bodies::off_boresight_angle(look, p0 + v * s * duration), half + 1e-12) << trial << " " << s;
        }
    }
    // Both outcomes must occur often, so the check covers both branches.
    EXPECT_GT(certified, 20);
    EXPECT_GT(refused, 5);
}

// Observer at the origin looking along +x with a 0.01 rad half-angle, target fixed 1000 km ahead.
TEST(FieldOfViewSweep, EdgesAndSweepsThatFail) {
    const LookGeometry look{V(0, 0, 0), V(1, 0, 0), 0.01, EPOCH};
    const auto target = straight_line(V(1000, 0, 0), V(0, 0, 0), 60.0);
    LookGeometry later = look;
    later.epoch = EPOCH.add_span(time::TimeSpan::from_seconds(60));
    const auto sweep = bodies::sweep_between(look, later);
    ASSERT_TRUE(sweep.has_value());
    // One eighth of the half-angle: 0.01 / 8 = 0.00125.
    EXPECT_EQ(sweep->step, 0.01 / 8);
    // On the boresight at both ends with no rate: certified at once (an empty ephemeris proves
    // no lookup happens).
    EXPECT_TRUE(bodies::sweep_contains(*sweep, elements::Ephemeris{}, 0.01, 0.0, 0.0, 0.0));
    // The endpoints themselves are the caller's to test.
    EXPECT_TRUE(bodies::sweep_contains(*sweep, elements::Ephemeris{}, 0.01, 0.0, 0.015, 0.0));
    // A zero-duration sweep has no slack.
    const auto instant = bodies::sweep_between(look, look);
    EXPECT_EQ(instant->boresight_rate, 0.0);
    // With rate 1.0 and a start angle of 0.03, the zero-duration sweep is refused; with both end
    // angles inside 0.01 it passes without touching the empty ephemeris.
    EXPECT_FALSE(bodies::sweep_contains(*instant, target, 0.01, 1.0, 0.03, 0.0));
    EXPECT_TRUE(bodies::sweep_contains(*instant, elements::Ephemeris{}, 0.01, 1.0, 0.005, 0.01));
    // A point on the origin has no direction and is reported as an infinite angle.
    EXPECT_EQ(bodies::off_boresight_angle(look, V(0, 0, 0)), std::numeric_limits<double>::infinity());
    struct Case {
        const char* what;
        V b1, b2;
        double seconds;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Opposite, non-finite or zero boresights, or an end one second before the start, each make
    // sweep_between return nothing.
    for (const Case& c : {Case{"opposite boresights", V(1, 0, 0), V(-1, 0, 0), 60},
                          Case{"NaN boresight", V(std::nan(""), 0, 0), V(1, 0, 0), 60},
                          Case{"infinite boresight", V(inf, 0, 0), V(1, 0, 0), 60},
                          Case{"zero boresight", V(0, 0, 0), V(1, 0, 0), 60},
                          Case{"end before start", V(1, 0, 0), V(1, 0, 0), -1}}) {
        LookGeometry a = look, b = look;
        a.boresight = c.b1;
        b.boresight = c.b2;
        b.epoch = EPOCH.add_span(time::TimeSpan::from_seconds(c.seconds));
        EXPECT_FALSE(bodies::sweep_between(a, b).has_value()) << c.what;
    }
}

}  // namespace
