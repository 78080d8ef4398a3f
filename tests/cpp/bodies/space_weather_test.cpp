// Models over the space-weather and JB2008 tables, and the epoch-taking Sun and Moon positions.
#include <atomic>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "bodies/atmosphere/drag_inputs.hpp"
#include "bodies/atmosphere/exospheric_temperature.hpp"
#include "bodies/atmosphere/jb2008.hpp"
#include "bodies/atmosphere/nrlmsise00.hpp"
#include "bodies/atmosphere/solar_geometry.hpp"
#include "bodies/body_position.hpp"
#include "bodies/celestial_body_ephemeris.hpp"
#include "bodies/moon.hpp"
#include "bodies/sun.hpp"

namespace tarvelo::bodies {
namespace {

const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

constexpr double kNov15 = 57707.0;  // 2016-11-15

TEST(DragInputs, PreparedValuesFollowTheTable) {
    const double mjd = kNov15 + 0.1875;  // 04:30 UTC, the second 3-hour slot
    const auto prepared = DragInputs::prepare(mjd);
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_EQ(prepared->day, 57707);
    EXPECT_EQ(prepared->slot, 1);
    const auto v = DragInputs::interpolate(*prepared, mjd);
    // Rows 2016-11-12 .. 11-16 of the fixture.
    EXPECT_NEAR(v[0], 78.3 + 0.1875 * (77.9 - 78.3), 1e-12);  // adjusted 81-day centred F10.7
    EXPECT_NEAR(v[1], 75.6 + 0.1875 * (74.9 - 75.6), 1e-12);  // adjusted F10.7 of the day before
    EXPECT_NEAR(v[2], 7.0 / 3.0, 1e-12);                       // ap 9 is Kp 2+
    const double want[7] = {7, 9, 18, 15, 6, 120.0 / 8, 143.0 / 8};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(v[static_cast<std::size_t>(3 + i)], want[i]) << i;
}

TEST(DragInputs, GapsBlanksAndBadInstants) {
    // Inside a 6-day gap the rows on both sides are interpolated.
    EXPECT_TRUE(DragInputs::prepare(57727.5));  // 2016-12-07
    // An 11-day gap, an instant past the table and NaN are failures, not crashes.
    for (double mjd : {57778.5, 61400.0, std::nan("")}) {
        const auto prepared = DragInputs::prepare(mjd);
        ASSERT_FALSE(prepared) << mjd;
        EXPECT_FALSE(prepared.error().message().empty());
    }
    // The monthly predicted rows carry F10.7 but no Ap: the preparation fails naming the value,
    // the day and the days the file gives it for, never standing in quiet values.
    const auto predicted = DragInputs::prepare(61253.5);  // 2026-08-01
    ASSERT_FALSE(predicted);
    EXPECT_EQ(predicted.error().message(),
              "Space weather data has no AP_AVG for 2026-08-01 (MJD 61253): space-weather.csv at " +
                  (data_dir / "space-weather.csv").string() +
                  " gives it from 2016-11-01 to 2017-02-28; its monthly predicted rows after that carry F10.7 only. "
                  "Fix: choose an epoch inside those days, or a drag model that reads no space weather "
                  "(Exponential or HarrisPriester).");
    EXPECT_NEAR(kp_from_ap(400.0), 9.0, 0.0);
    EXPECT_EQ(kp_from_ap(0.0), 0.0);
    EXPECT_EQ(kp_from_ap(std::nan("")), 0.0);
}

TEST(SpaceWeatherModels, EpochInputsReadTheTables) {
    auto inputs = DensityInputs::at_altitude(450.0);
    inputs.latitude_deg = 20.0;
    inputs.longitude_deg = -40.0;
    inputs.epoch = time::ModifiedJulianDate::from_float(kNov15 + 0.1875, time::TimeSystem::UTC);
    const double quiet = nrlmsise00_density(inputs);
    inputs.use_space_weather = true;
    auto explicit_inputs = inputs;
    explicit_inputs.prepared = DragInputs::interpolate(*DragInputs::prepare(kNov15 + 0.1875), kNov15 + 0.1875);
    EXPECT_DOUBLE_EQ(nrlmsise00_density(inputs), nrlmsise00_density(explicit_inputs));
    EXPECT_NE(nrlmsise00_density(inputs), quiet);
    EXPECT_NE(exospheric_temperature(inputs), DEFAULT_EXOSPHERIC_TEMPERATURE);

    // JB2008 on 2017-01-01 (inside the index fixtures) and on a day they do not cover.
    auto jb = DensityInputs::at_altitude(450.0);
    jb.epoch = time::ModifiedJulianDate::from_float(57754.25, time::TimeSystem::UTC);
    const double nominal = jacchia_bowman_2008_density(jb);
    jb.use_space_weather = true;
    const double indexed = jacchia_bowman_2008_density(jb);
    EXPECT_NE(indexed, nominal);
    // Quiet solar minimum (F10.7 near 72): well below the nominal 150 sfu answer.
    EXPECT_LT(indexed, 0.5 * nominal);
    jb.epoch = time::ModifiedJulianDate::from_float(57707.25, time::TimeSystem::UTC);
    auto jb_off = jb;
    jb_off.use_space_weather = false;
    EXPECT_EQ(jacchia_bowman_2008_density(jb), jacchia_bowman_2008_density(jb_off));
}

TEST(BodyPosition, AnalyticAndFilePaths) {
    const auto utc = time::ModifiedJulianDate::from_float(57754.5, time::TimeSystem::UTC);
    const auto sun = sun_position_at_epoch(utc, PerformancePriority::Speed);
    ASSERT_TRUE(sun);
    const double tt = utc.to_system(time::TimeSystem::TT)->as_float();
    EXPECT_EQ(*sun, sun_position_analytic(tt));
    EXPECT_EQ(*moon_position_at_epoch(utc, PerformancePriority::Balanced), moon_position_analytic(tt));
    EXPECT_FALSE(body_position_at_epoch(CelestialBody::Earth, utc, true));
    // Without the file Precision gives nothing; an epoch that cannot be
    // converted gives nothing too.
    EXPECT_FALSE(sun_position_at_epoch(utc, PerformancePriority::Precision));
    const auto early = time::ModifiedJulianDate::from_float(30000.0, time::TimeSystem::UTC);
    EXPECT_FALSE(sun_position_at_epoch(early, PerformancePriority::Speed));
}

class FixedEphemeris final : public BodyEphemeris {
public:
    explicit FixedEphemeris(double x) : x_(x) {}
    std::optional<Eigen::Vector3d> position_at_utc(const time::ModifiedJulianDate&) const override {
        return Eigen::Vector3d(x_, 0.0, 0.0);
    }
    std::optional<elements::CartesianState> state_at_utc(const time::ModifiedJulianDate& utc) const override {
        return elements::CartesianState{utc, {x_, 0.0, 0.0}, elements::CartesianVector{}, std::nullopt,
                                        frames::ReferenceFrame::TEME};
    }

private:
    double x_;
};

TEST(CelestialBodyEphemeris, LoadsOnceAndAgainAfterTheDataDirectoryChanges) {
    static std::atomic<int> loads{0};
    CelestialBodyEphemeris::set_loader([](std::string_view id, const std::filesystem::path& path) -> EphemerisResult {
        ++loads;
        EXPECT_EQ(id, "moon");
        EXPECT_EQ(path.filename(), "moon.441");
        return std::make_shared<const FixedEphemeris>(384400.0 + loads);
    });
    std::ofstream(data_dir / "moon.441") << "$$SOE\n$$EOE\n";
    const auto utc = time::ModifiedJulianDate::from_float(57754.5, time::TimeSystem::UTC);
    EXPECT_EQ(moon_position_at_epoch(utc, PerformancePriority::Precision)->x(), 384401.0);
    EXPECT_EQ(moon_position_at_epoch(utc, PerformancePriority::Precision)->x(), 384401.0);
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(CelestialBodyEphemeris::reload(CelestialBody::Moon));
    EXPECT_EQ(moon_position_at_epoch(utc, PerformancePriority::Precision)->x(), 384402.0);
    const auto other = test::fresh_directory("moon");
    std::filesystem::copy_file(data_dir / "moon.441", other / "moon.441");
    test::point_data_dir_at(other);
    EXPECT_EQ((*CelestialBodyEphemeris::get_or_load(CelestialBody::Moon))->position_at_utc(utc)->x(), 384403.0);
    test::point_data_dir_at(data_dir);
    EXPECT_FALSE(CelestialBodyEphemeris::get_or_load(CelestialBody::Earth));
    CelestialBodyEphemeris::set_loader(nullptr);
    std::filesystem::remove(data_dir / "moon.441");
}

}  // namespace
}  // namespace tarvelo::bodies
