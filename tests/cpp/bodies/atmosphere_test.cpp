// Density models: table edges, altitude limits, continuity and bad inputs.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bodies/atmosphere/atmosphere_model.hpp"
#include "bodies/atmosphere/exospheric_temperature.hpp"
#include "bodies/atmosphere/exponential.hpp"
#include "bodies/atmosphere/harris_priester.hpp"
#include "bodies/atmosphere/jacchia_roberts.hpp"
#include "bodies/atmosphere/jb2008.hpp"
#include "bodies/atmosphere/nrlmsise00.hpp"
#include "bodies/atmosphere/solar_geometry.hpp"

namespace tarvelo::bodies {
namespace {

// Passed as an altitude or epoch so that a NaN input yields a NaN density instead of being clamped
// to a table edge.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Space weather is switched on and given an epoch; the first two prepared values take the flux
// argument and the rest stay fixed, so only f107 differs between calls.
DensityInputs active_inputs(double h, double f107) {
    auto inputs = DensityInputs::at_altitude(h);
    inputs.use_space_weather = true;
    inputs.utc_mjd = 55000.3;
    inputs.prepared = PreparedValues{f107, f107, 3.0, 15, 15, 15, 15, 15, 15, 15};
    return inputs;
}

TEST(Exponential, BandEdgesAndLimits) {
    struct Case {
        double h, rho;
    };
    // Negative altitudes clamp to sea level, band bases return their tabulated density exactly,
    // and from 1000 km up the density is zero.
    const Case cases[] = {{-5.0, 1.225}, {0.0, 1.225}, {25.0, 3.899e-2}, {120.0, 2.438e-8},
                          {350.0, 9.518e-12}, {900.0, 5.245e-15}, {1000.0, 0.0}, {2000.0, 0.0}};
    for (const auto& c : cases) EXPECT_EQ(exponential_table_density(c.h), c.rho) << c.h;
    // Just below a band edge the lower band's profile applies.
    EXPECT_DOUBLE_EQ(exponential_table_density(399.999999), 9.518e-12 * std::exp(-49.999999 / 53.298));
    EXPECT_GT(exponential_table_density(999.999), 0.0);
    EXPECT_TRUE(std::isnan(exponential_table_density(kNaN)));
    // Steps of 7 km cross band edges, checking that the space-weather-free path equals the table
    // and that density strictly falls across each step.
    for (double h = 1.0; h < 1000.0; h += 7.0) {
        // Without space weather the correction is exactly 1.
        EXPECT_EQ(exponential_density(DensityInputs::at_altitude(h)), exponential_table_density(h));
        EXPECT_LT(exponential_table_density(h + 7.0), exponential_table_density(h));
    }
}

TEST(Exponential, ExosphericTemperatureScalesAbove120Km) {
    EXPECT_EQ(exospheric_temperature(DensityInputs::at_altitude(400.0)), DEFAULT_EXOSPHERIC_TEMPERATURE);
    // The correction is 1 at the default temperature, and at 120 km even a temperature of 1500
    // leaves it at 1.
    EXPECT_EQ(exospheric_temperature_correction(400.0, DEFAULT_EXOSPHERIC_TEMPERATURE), 1.0);
    EXPECT_EQ(exospheric_temperature_correction(120.0, 1500.0), 1.0);
    // Without indices there is no space weather even when asked for.
    auto no_indices = DensityInputs::at_altitude(400.0);
    no_indices.use_space_weather = true;
    EXPECT_EQ(exospheric_temperature(no_indices), DEFAULT_EXOSPHERIC_TEMPERATURE);
    // Flux 250 heats the exosphere above 1100 and flux 70 cools it below 900, and the 400 km
    // density moves the same way as the temperature.
    const double hot = exospheric_temperature(active_inputs(400.0, 250.0));
    const double cold = exospheric_temperature(active_inputs(400.0, 70.0));
    EXPECT_GT(hot, 1100.0);
    EXPECT_LT(cold, 900.0);
    EXPECT_GT(exponential_density(active_inputs(400.0, 250.0)), exponential_table_density(400.0));
    EXPECT_LT(exponential_density(active_inputs(400.0, 70.0)), exponential_table_density(400.0));
    // At 110 km, below the 120 km threshold, strong activity leaves the table density untouched.
    EXPECT_EQ(exponential_density(active_inputs(110.0, 250.0)), exponential_table_density(110.0));
}

TEST(HarrisPriester, EnvelopesBulgeAndLimits) {
    // The Sun lies along +x and the bulge apex 30 degrees ahead of it; a position along the apex
    // sees the maximum envelope and one opposite it the minimum.
    const Eigen::Vector3d sun(1.5e8, 0.0, 0.0);
    const double lag = 30.0 * M_PI / 180.0;
    const Eigen::Vector3d apex(std::cos(lag), std::sin(lag), 0.0);
    struct Case {
        double h, min, max;
    };
    // Each row is an altitude with its minimum and maximum density; at 100 km the two coincide.
    const Case rows[] = {{100, 4.974e-07, 4.974e-07}, {300, 1.708e-11, 3.526e-11}, {800, 7.069e-15, 8.059e-14},
                         {1000, 1.150e-15, 1.810e-14}};
    for (const auto& c : rows) {
        EXPECT_DOUBLE_EQ(harris_priester_density(c.h, std::nullopt, std::nullopt, 4.0), c.min);
        EXPECT_DOUBLE_EQ(harris_priester_density(c.h, 7000.0 * apex, sun, 4.0), c.max);
        EXPECT_DOUBLE_EQ(harris_priester_density(c.h, -7000.0 * apex, sun, 4.0), c.min);
    }
    // Between rows, exponential interpolation: the geometric mean at the midpoint.
    EXPECT_NEAR(harris_priester_density(310, std::nullopt, std::nullopt, 2.0), std::sqrt(1.708e-11 * 1.099e-11), 1e-24);
    EXPECT_EQ(harris_priester_density(1000.001, std::nullopt, std::nullopt, 2.0), 0.0);
    EXPECT_EQ(harris_priester_density(-3.0, std::nullopt, std::nullopt, 2.0),
              harris_priester_density(0.0, std::nullopt, std::nullopt, 2.0));
    const double sea_level = harris_priester_density(0.0, std::nullopt, std::nullopt, 2.0);
    EXPECT_GT(sea_level, 0.5);
    EXPECT_LT(sea_level, 5.0);
    EXPECT_TRUE(std::isnan(harris_priester_density(kNaN, std::nullopt, std::nullopt, 2.0)));
    // A sharper bulge (polar orbit) at a point off the apex.
    auto inputs = DensityInputs::at_altitude(500.0);
    inputs.position_body_fixed = Eigen::Vector3d(0.0, 7000.0, 0.0);
    inputs.sun_body_fixed = sun;
    inputs.inclination = 0.0;
    const double equatorial = harris_priester_density(inputs);
    inputs.inclination = M_PI / 2;
    EXPECT_LT(harris_priester_density(inputs), equatorial);
}

TEST(Nrlmsise00Model, AltitudeLimitsAndDefaults) {
    const auto& model = AtmosphereModel::nrlmsise00();
    EXPECT_EQ(model.name, "NRLMSISE00");
    // Negative altitudes clamp to sea level; from 1500 km up the density is zero, yet 1499.9 km
    // still gives a positive value.
    EXPECT_EQ(model.density(DensityInputs::at_altitude(-10.0)), model.density(DensityInputs::at_altitude(0.0)));
    EXPECT_EQ(model.density(DensityInputs::at_altitude(1500.0)), 0.0);
    EXPECT_GT(model.density(DensityInputs::at_altitude(1499.9)), 0.0);
    EXPECT_TRUE(std::isnan(model.density(DensityInputs::at_altitude(kNaN))));
    nrlmsise00::Input nominal;
    nominal.alt = 400.0;
    // With quiet defaults the descriptor must return exactly the total mass density from gtd7d
    // with standard switches, so the wrapper adds nothing to the model.
    EXPECT_EQ(model.density(DensityInputs::at_altitude(400.0)),
              nrlmsise00::gtd7d(nominal, nrlmsise00::Switches::standard()).d[5]);
    // Sea level close to the standard atmosphere's 1.225 kg/m^3.
    EXPECT_NEAR(model.density(DensityInputs::at_altitude(0.0)), 1.225, 0.1);
    // Space weather raises the thermosphere.
    EXPECT_GT(model.density(active_inputs(400.0, 250.0)), 2.0 * model.density(active_inputs(400.0, 70.0)));
}

// A label for the test name plus a plain function pointer, so both thermosphere models run the
// same parameterised checks.
struct ThermosphereModel {
    const char* name;
    double (*density)(const DensityInputs&);
};

class Thermosphere : public ::testing::TestWithParam<ThermosphereModel> {};

TEST_P(Thermosphere, LimitsMonotonyAndContinuity) {
    const auto density = GetParam().density;
    // Outside 90 to 2500 km both models return exactly zero, while both endpoints give positive
    // values, so the range is closed.
    EXPECT_EQ(density(DensityInputs::at_altitude(89.999)), 0.0);
    EXPECT_EQ(density(DensityInputs::at_altitude(-1.0)), 0.0);
    EXPECT_EQ(density(DensityInputs::at_altitude(2500.001)), 0.0);
    EXPECT_GT(density(DensityInputs::at_altitude(90.0)), 0.0);
    EXPECT_GT(density(DensityInputs::at_altitude(2500.0)), 0.0);
    EXPECT_TRUE(std::isnan(density(DensityInputs::at_altitude(kNaN))));
    // The 90 km density must lie between 1e-6 and 1e-5, and every 2.5 km step up to 2500 km must
    // strictly lower it.
    double previous = density(DensityInputs::at_altitude(90.0));
    EXPECT_GT(previous, 1e-6);
    EXPECT_LT(previous, 1e-5);
    for (double h = 92.5; h <= 2500.0; h += 2.5) {
        const double rho = density(DensityInputs::at_altitude(h));
        EXPECT_LT(rho, previous) << GetParam().name << " at " << h;
        previous = rho;
    }
    // At each listed altitude a jump of more than 0.1 % across 2e-7 km counts as a discontinuity.
    for (double edge : {100.0, 105.0, 120.0, 125.0, 200.0, 240.0, 300.0, 500.0, 600.0, 800.0, 1000.0, 1500.0}) {
        const double below = density(DensityInputs::at_altitude(edge - 1e-7));
        const double above = density(DensityInputs::at_altitude(edge + 1e-7));
        EXPECT_NEAR(above / below, 1.0, 1e-3) << GetParam().name << " at " << edge;
    }
    // Within a factor of two of NRLMSISE-00 for the same quiet conditions at 400 km.
    const double msis = nrlmsise00_density(DensityInputs::at_altitude(400.0));
    const double rho = density(DensityInputs::at_altitude(400.0));
    EXPECT_GT(rho, 0.5 * msis) << GetParam().name;
    EXPECT_LT(rho, 2.0 * msis) << GetParam().name;
}

// The generator turns each model's name into the test-name suffix, so a failure names the model
// that failed.
INSTANTIATE_TEST_SUITE_P(Models, Thermosphere,
                         ::testing::Values(ThermosphereModel{"JacchiaBowman2008", &jacchia_bowman_2008_density},
                                           ThermosphereModel{"JacchiaRoberts71", &jacchia_roberts_density}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Jb2008, SolarActivityAndGeomagneticStormRaiseTheDensity) {
    // Only the fields set here differ from a default Input at 500 km: all eight solar indices at
    // 230 for the active case, and dst_dtc 200 for the storm.
    jb2008::Input quiet;
    quiet.altitude_km = 500.0;
    jb2008::Input active = quiet;
    active.f10 = active.f10b = active.s10 = active.s10b = active.m10 = active.m10b = active.y10 = active.y10b = 230.0;
    jb2008::Input storm = quiet;
    storm.dst_dtc = 200.0;
    EXPECT_GT(jb2008::density(active), 2.0 * jb2008::density(quiet));
    EXPECT_GT(jb2008::density(storm), 1.5 * jb2008::density(quiet));
    // The storm raises the exospheric temperature by exactly its dst_dtc value, to 1e-9.
    EXPECT_NEAR(jb2008::evaluate(storm).exospheric_temperature - jb2008::evaluate(quiet).exospheric_temperature, 200.0,
                1e-9);
}

TEST(SolarGeometry, DayOfYearAndExtremeInstants) {
    // Day of year starts at 1.0 at midnight on January 1 and keeps the day fraction; 2000 is a
    // leap year, so its last day starts at 366.
    EXPECT_EQ(atmosphere::day_of_year(51544.0), 1.0);    // 2000-01-01
    EXPECT_EQ(atmosphere::day_of_year(51909.75), 366.75);  // 2000-12-31 18:00
    EXPECT_EQ(atmosphere::day_of_year(57754.5), 1.5);     // 2017-01-01 12:00
    EXPECT_TRUE(std::isnan(atmosphere::day_of_year(kNaN)));
    // Instants far outside any table give finite answers, not undefined behaviour.
    for (double mjd : {1e300, -1e300}) {
        auto inputs = DensityInputs::at_altitude(400.0);
        inputs.utc_mjd = mjd;
        EXPECT_TRUE(std::isfinite(nrlmsise00_density(inputs)));
        EXPECT_TRUE(std::isfinite(atmosphere::day_of_year(mjd)));
    }
}

TEST(AtmosphereModel, DescriptorsAreSharedAndNamed) {
    struct Case {
        DragModel model;
        const char* name;
    };
    const Case cases[] = {{DragModel::Exponential, "Exponential"},
                          {DragModel::HarrisPriester, "HarrisPriester"},
                          {DragModel::NRLMSISE00, "NRLMSISE00"},
                          {DragModel::JacchiaRoberts71, "JacchiaRoberts71"},
                          {DragModel::JacchiaBowman2008, "JacchiaBowman2008"}};
    for (const auto& c : cases) {
        // Each descriptor is one shared object: repeated lookups return the same pointer, and its
        // name matches to_string of the enum.
        const AtmosphereModel* model = AtmosphereModel::for_drag_model(c.model);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->name, c.name);
        EXPECT_EQ(to_string(c.model), c.name);
        EXPECT_EQ(model, AtmosphereModel::for_drag_model(c.model));
        EXPECT_GT(model->density(DensityInputs::at_altitude(400.0)), 0.0);
    }
    // The Ballistic drag model has no atmosphere and is signalled by a null descriptor.
    EXPECT_EQ(AtmosphereModel::for_drag_model(DragModel::Ballistic), nullptr);
    EXPECT_EQ(&AtmosphereModel::exponential(), AtmosphereModel::for_drag_model(DragModel::Exponential));
}

}  // namespace
}  // namespace tarvelo::bodies
