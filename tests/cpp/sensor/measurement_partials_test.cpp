/*
 * Tests measurement_partials, which predicts channel values from an observation and a target state
 * and, when asked, a Jacobian with six columns: target position x, y, z, then velocity x, y, z.
 * Four geometries are run with and without light time, and with and without a second sensor's
 * signal measurement. The Jacobian is checked against fourth-order central differences of the
 * values, and the values against ObservationResidual's deltas. Closed-form TDOA and FDOA, bistatic
 * range, pole handling, and the errors for missing velocities and coincident points are checked as
 * well.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/sensor/measurement_channels.hpp"
#include "bodies/sensor/measurement_partials.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "common/constants.hpp"
#include "math/angles.hpp"
#include "sensor_fixtures.hpp"

namespace measurement_partials_test {

using namespace sensor_test;
using tarvelo::bodies::measurement_partials;
using tarvelo::bodies::SignalMeasurement;
constexpr double c = tarvelo::constants::SPEED_OF_LIGHT_KM_PER_S;
// Rotation rate about the frame's z axis, used only to give each site a velocity.
constexpr double EARTH_RATE = 7.292115e-5;

// Observer position, target position and target velocity for one test case; name labels failure
// messages.
struct Geometry {
    std::string name;
    CartesianVector observer;
    CartesianVector target;
    CartesianVector target_velocity;
};

// Velocity is omega × r with omega along z, which is (-w y, w x, 0). For example, (5000, 3000,
// 2500) moves at about (-0.219, 0.365, 0).
CartesianState site(const CartesianVector& r) {
    return state(r, CartesianVector{-EARTH_RATE * r.y, EARTH_RATE * r.x, 0.0});
}

// A function-local static, so the table is built once and shared by every test.
const std::vector<Geometry>& geometries() {
    static const std::vector<Geometry> table = {
        {"leo", {5000.0, 3000.0, 2500.0}, {6000.0, 3500.0, 2800.0}, {-3.0, 5.5, 2.0}},
        {"geo", {4000.0, -4500.0, 1000.0}, {30000.0, -29000.0, 10.0}, {2.1, 2.2, 0.001}},
        // Line of sight 2 km off the frame's z axis at 1000 km: close to the pole of the angles.
        {"near_zenith", {0.0, 0.0, 6357.0}, {2.0, 0.5, 7357.0}, {7.0, -1.0, 0.2}},
        // Line of sight 1e-4 rad short of right ascension pi, where atan2 wraps.
        {"ra_wrap", {-3000.0, 0.0, 5600.0}, {-4500.0, 0.15, 5700.0}, {0.5, -7.0, 1.0}},
    };
    return table;
}

// Turns on all six topocentric channels. With signal set, it adds a second sensor whose
// SignalMeasurement carries two more channels (8 values instead of 6), and whose last field scales
// FDOA as in the closed-form test below.
Observation all_channels(const Geometry& g, bool light_time, bool signal) {
    auto obs = observation(site(g.observer), elements_with({true, true, true, true, true, true}));
    obs.light_time_correction = light_time;
    if (signal)
        obs.signal_measurement = SignalMeasurement{state({-2000.0, 5500.0, 2600.0}, CartesianVector{-0.4, -0.15, 0.0}),
                                                   1e-3, 50.0, 2.2e9};
    return obs;
}

// Values only (no Jacobian), used as the function being differenced.
std::vector<double> values(const Observation& obs, const CartesianState& s) {
    auto p = measurement_partials(obs, s, false);
    EXPECT_TRUE(p) << p.error().message();
    return p->values;
}

// Every channel's Jacobian against 4th-order central differences of the values, with and
// without light time and in the monostatic and bistatic forms.
TEST(MeasurementPartials, JacobianMatchesCentralDifferences) {
    for (const auto& g : geometries()) {
        for (const bool light_time : {false, true}) {
            for (const bool signal : {false, true}) {
                const auto obs = all_channels(g, light_time, signal);
                const auto target = state(g.target, g.target_velocity);
                auto p = measurement_partials(obs, target, true);
                ASSERT_TRUE(p) << g.name << ": " << p.error().message();
                const auto& jac = *p->jacobian;
                ASSERT_EQ(jac.rows(), static_cast<Eigen::Index>(p->values.size()));
                ASSERT_EQ(p->values.size(), signal ? 8U : 6U);
                for (int k = 0; k < 6; ++k) {
                    // Steps are 1e-2 km for position columns and 1e-5 km/s for velocity columns.
                    const double h = k < 3 ? 1e-2 : 1e-5;
                    const auto shifted = [&](double step) {
                        CartesianState s = target;
                        // Picks x, y or z of position for k < 3, and of velocity for k >= 3, by
                        // offset from the x member.
                        double* field = k < 3 ? &s.position.x + k : &s.velocity->x + (k - 3);
                        *field += step;
                        return values(obs, s);
                    };
                    const auto p2 = shifted(2 * h), p1 = shifted(h), m1 = shifted(-h), m2 = shifted(-2 * h);
                    for (Eigen::Index i = 0; i < jac.rows(); ++i) {
                        const auto d = [&](const std::vector<double>& a, const std::vector<double>& b) {
                            // Row 0 is right ascension. Wrapping keeps a difference across ±pi
                            // small: for example, 3.14 minus -3.14 becomes about -0.0032 instead
                            // of 6.28, which matters for the ra_wrap geometry.
                            return i == 0 ? tarvelo::math::wrap_delta_angle(a[i] - b[i]) : a[i] - b[i];
                        };
                        // The stencil (8(f(h) - f(-h)) - (f(2h) - f(-2h))) / 12h has O(h^4) error.
                        const double fd = (8.0 * d(p1, m1) - d(p2, m2)) / (12.0 * h);
                        // The tolerance scales with each row's largest entry, so rows in radians
                        // and rows in km are each judged on their own size.
                        const double scale = jac.row(i).cwiseAbs().maxCoeff();
                        EXPECT_NEAR(jac(i, k), fd, 1e-6 * scale)
                            << g.name << " light_time=" << light_time << " signal=" << signal << " row " << i
                            << " column " << k;
                    }
                }
            }
        }
    }
}

TEST(MeasurementPartials, LightTimeAngleRowsAreTauTimesPositionRows) {
    // Entry 1 is the geo case, where tau is largest.
    const auto& g = geometries()[1];
    const auto obs = all_channels(g, true, false);
    auto p = measurement_partials(obs, state(g.target, g.target_velocity), true);
    ASSERT_TRUE(p);
    // The relative position is (26000, -24500, -990) km, about 35738 km, so tau ≈ 0.119 s. This is
    // the instantaneous range over c, not the solved tau, hence the 1e-3 relative tolerance.
    const double tau = (g.target - g.observer).magnitude() / c;
    // Rows 0 and 1 are right ascension and declination: their velocity columns should be -tau
    // times their position columns.
    for (int row = 0; row < 2; ++row)
        EXPECT_TRUE(p->jacobian->row(row).tail<3>().isApprox(-tau * p->jacobian->row(row).head<3>(), 1e-3));
}

// TDOA and FDOA against the closed forms: path 2 minus path 1.
TEST(MeasurementPartials, TdoaAndFdoaAreClosedForms) {
    const CartesianVector r1{1000.0, 2000.0, 6000.0}, v1{0.1, -0.3, 0.0};
    const CartesianVector r2{-3000.0, 1000.0, 5500.0}, v2{0.05, 0.2, 0.0};
    const CartesianVector r{4000.0, 3000.0, 6500.0}, v{-5.0, 4.0, 1.5};
    // No topocentric channels, so the signal measurement supplies the only two values: TDOA then
    // FDOA.
    auto obs = observation(state(r1, v1), {});
    obs.signal_measurement = SignalMeasurement{state(r2, v2), 0.0, 0.0, 1.5e9};
    auto p = measurement_partials(obs, state(r, v), false);
    ASSERT_TRUE(p);
    const double rho1 = (r - r1).magnitude(), rho2 = (r - r2).magnitude();
    const double rate1 = (r - r1).dot(v - v1) / rho1, rate2 = (r - r2).dot(v - v2) / rho2;
    ASSERT_EQ(p->values.size(), 2U);
    EXPECT_NEAR(p->values[0], (rho2 - rho1) / c, 1e-12);
    EXPECT_NEAR(p->values[1], 1.5e9 / c * (rate2 - rate1), 1e-9);

    // Dropping the second sensor's velocity makes FDOA impossible to predict.
    obs.signal_measurement->second_origin_state.velocity.reset();
    const auto no_velocity = measurement_partials(obs, state(r, v), false);
    ASSERT_FALSE(no_velocity);
    EXPECT_EQ(no_velocity.error().message(), "FDOA requires velocity on satellite and second sensor");
}

TEST(MeasurementPartials, RangeOnlyWithGeometrySignalIsBistatic) {
    const CartesianVector r1{1000.0, 2000.0, 6000.0}, r2{-3000.0, 1000.0, 5500.0}, r{4000.0, 3000.0, 6500.0};
    auto obs = observation(state(r1, CartesianVector{}), elements_with({.range = true}));
    // Only geometry on the second sensor. This is enough for range, which becomes the sum of both
    // legs.
    obs.signal_measurement = SignalMeasurement{state(r2, std::nullopt), std::nullopt, std::nullopt, std::nullopt};
    auto p = measurement_partials(obs, state(r, CartesianVector{1, 2, 3}), true);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->values[0], (r - r1).magnitude() + (r - r2).magnitude(), 1e-9);

    // Putting the second sensor on the target makes its leg zero length, which is rejected.
    obs.signal_measurement->second_origin_state.position = r;
    const auto coincident = measurement_partials(obs, state(r, CartesianVector{1, 2, 3}), false);
    ASSERT_FALSE(coincident);
    EXPECT_EQ(coincident.error().message(), "satellite too close to second sensor");
}

TEST(MeasurementPartials, PoleKeepsZeroAngleRowsAndFailsRates) {
    const auto observer = state({0.0, 0.0, 6357.0}, CartesianVector{});
    const auto target = state({1e-5, 0.0, 7357.0}, CartesianVector{7.0, 0.0, 0.0});
    auto obs = observation(observer, elements_with({true, true}));
    // Light time off keeps the target exactly 1e-5 km off the z axis.
    obs.light_time_correction = false;
    auto p = measurement_partials(obs, target, true);
    ASSERT_TRUE(p);
    // rho_xy^2 = 1e-10 <= 1e-9: the right-ascension row is zero, the declination row is not.
    EXPECT_TRUE(p->jacobian->row(0).isZero());
    EXPECT_FALSE(p->jacobian->row(1).isZero());

    // Setting a value makes the RA-rate channel present, and it cannot be formed this close to the
    // pole.
    obs.topocentric_state.elements.right_ascension_rate = 0.0;
    const auto rate = measurement_partials(obs, target, true);
    ASSERT_FALSE(rate);
    EXPECT_EQ(rate.error().message(), "RA rate singularity: satellite near observer zenith/nadir");

    // The target coincides with the observer, so the range is zero.
    const auto coincident = measurement_partials(obs, observer, false);
    ASSERT_FALSE(coincident);
    EXPECT_EQ(coincident.error().message(), "satellite too close to observer or state not finite");
}

// The residual's delta of one channel, with the tolerance it is compared at (relative beyond 1).
std::pair<std::optional<double>, double> residual_delta(const tarvelo::bodies::ObservationResidual& r,
                                                        tarvelo::bodies::MeasurementChannel channel) {
    using tarvelo::bodies::MeasurementChannel;
    switch (channel) {
        case MeasurementChannel::RightAscension: return {r.right_ascension, 1e-12};
        case MeasurementChannel::Declination: return {r.declination, 1e-12};
        case MeasurementChannel::Range: return {r.range, 1e-9};
        case MeasurementChannel::RangeRate: return {r.range_rate, 1e-12};
        case MeasurementChannel::RightAscensionRate: return {r.right_ascension_rate, 1e-14};
        case MeasurementChannel::DeclinationRate: return {r.declination_rate, 1e-14};
        case MeasurementChannel::Tdoa: return {r.tdoa, 1e-15};
        case MeasurementChannel::Fdoa: return {r.fdoa, 1e-6};
    }
    // Reached only for a value outside the listed enumerators.
    return {std::nullopt, 0.0};
}

// The residuals and the measurement model predict each channel from their own code: measured
// minus predicted must equal the residual's delta for every modality, with and without light
// time, on every geometry (right ascension wrapped into [-pi, pi) on both sides).
TEST(MeasurementPartials, PredictionsAgreeWithResiduals) {
    using tarvelo::bodies::MeasurementChannel;
    using tarvelo::bodies::ObservationResidual;
    using tarvelo::bodies::present_channels;
    using tarvelo::bodies::weighted_measurements;
    // Channel sets per sensing mode. Those with signal true also carry TDOA and FDOA from the
    // second sensor.
    const struct {
        const char* name;
        Channels channels;
        bool signal;
    } modalities[] = {
        {"optical", {.ra = true, .dec = true}, false},
        {"optical_rates", {.ra = true, .dec = true, .ra_rate = true, .dec_rate = true}, false},
        {"radar", {.ra = true, .dec = true, .range = true, .range_rate = true}, false},
        {"range_rate", {.range_rate = true}, false},
        {"doa", {}, true},
        {"rf_bistatic", {.range = true, .range_rate = true}, true},
        {"every_channel", {true, true, true, true, true, true}, true},
    };
    for (const Geometry& g : geometries())
        for (const auto& m : modalities)
            for (const bool light_time : {false, true})
                for (const double observed_ra : {0.3, -3.1}) {
                    SCOPED_TRACE(g.name + "/" + m.name + (light_time ? "/light_time" : "") + "/ra " +
                                 std::to_string(observed_ra));
                    Observation obs = all_channels(g, light_time, m.signal);
                    // Replaces all_channels' full set with the modality's channels, keeping the
                    // signal measurement when m.signal is set.
                    obs.topocentric_state.elements = elements_with(m.channels);
                    if (m.channels.ra) obs.topocentric_state.elements.right_ascension = observed_ra;
                    const CartesianState target = state(g.target, g.target_velocity);
                    const auto residual = ObservationResidual::from_expected_state(obs, target);
                    ASSERT_TRUE(residual) << residual.error().message();
                    const auto predicted = measurement_partials(obs, target, false);
                    ASSERT_TRUE(predicted) << predicted.error().message();
                    // The loop relies on weighted_measurements and measurement_partials listing
                    // values in present_channels order.
                    const std::vector<double> z = weighted_measurements(obs).values;
                    ASSERT_EQ(predicted->values.size(), z.size());
                    std::size_t i = 0;
                    for (const MeasurementChannel channel : present_channels(obs)) {
                        double delta = z[i] - predicted->values[i];
                        ++i;
                        if (channel == MeasurementChannel::RightAscension)
                            delta = tarvelo::math::wrap_delta_angle(delta);
                        const auto [expected, tolerance] = residual_delta(*residual, channel);
                        ASSERT_TRUE(expected) << static_cast<int>(channel);
                        EXPECT_NEAR(delta, *expected, tolerance * std::max(1.0, std::abs(*expected)))
                            << static_cast<int>(channel);
                    }
                }
}

TEST(MeasurementPartials, BistaticRangeRateNeedsSecondVelocity) {
    // Only range rate is requested, with the second sensor given geometry and no velocity.
    auto obs = observation(state({1000.0, 2000.0, 6000.0}, CartesianVector{}), elements_with({.range_rate = true}));
    obs.signal_measurement = SignalMeasurement{state({-3000.0, 1000.0, 5500.0}, std::nullopt), std::nullopt,
                                               std::nullopt, std::nullopt};
    const auto p = measurement_partials(obs, state({4000.0, 3000.0, 6500.0}, CartesianVector{1, 2, 3}), false);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "bistatic range-rate requires velocity on satellite and second sensor");
}

}  // namespace measurement_partials_test
