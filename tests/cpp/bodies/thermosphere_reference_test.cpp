// JB2008 against its release's own test-driver output, Jacchia-Roberts 1971 against GMAT.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/atmosphere/exospheric_temperature.hpp"
#include "bodies/atmosphere/jacchia_roberts.hpp"
#include "bodies/atmosphere/jb2008.hpp"
#include "bodies/atmosphere/solar_geometry.hpp"
#include "time/sidereal_time.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double kDeg = M_PI / 180.0;

std::vector<std::vector<double>> read_rows(const std::string& name) {
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/bodies/" + name);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// The indices the driver read: SOLFSMY.TXT rows with its lags (F10 and S10 one day, M10 two,
// Y10 five) and the DTCFILE.TXT hour. The header prints them rounded to whole sfu, which is
// not enough: half a unit of F10B moves the semiannual term by about 1% at 800 km.
struct DriverIndices {
    double f10, f10b, s10, s10b, m10, m10b, y10, y10b, dst_dtc;
};

// The driver's header gives the Sun's right ascension and declination it used; it turns each
// longitude into a right ascension with the Greenwich sidereal angle at the instant (UT1 =
// UTC). The file prints 5 digits: 0.6 K and 5e-3 in density is what it can show.
void compare_with_driver_output(const std::string& name, const DriverIndices& x) {
    const auto rows = read_rows(name);
    ASSERT_GT(rows.size(), 1000u) << name;
    double sun_ra = 0.0, mjd = 0.0;
    jb2008::Input in;
    in.f10 = x.f10, in.f10b = x.f10b, in.s10 = x.s10, in.s10b = x.s10b;
    in.m10 = x.m10, in.m10b = x.m10b, in.y10 = x.y10, in.y10b = x.y10b, in.dst_dtc = x.dst_dtc;
    double worst_t = 0.0, worst_rho = 0.0;
    int compared = 0;
    for (const auto& r : rows) {
        if (r.size() == 7) {  // year, day, hour, minute, second, Sun RA, Sun declination
            sun_ra = r[5];
            in.sun_declination = r[6];
        } else if (r.size() == 10) {  // days since 1950-01-00.0 and the indices as printed
            mjd = r[0] + 33281.0;
            in.mjd = mjd;
            const double printed[9] = {x.f10, x.f10b, x.s10, x.s10b, x.m10, x.m10b, x.y10, x.y10b, x.dst_dtc};
            for (int k = 0; k < 9; ++k) EXPECT_NEAR(printed[k], r[static_cast<std::size_t>(k) + 1], 0.5) << name << k;
        } else if (r.size() == 6) {
            ASSERT_GT(mjd, 0.0) << name;
            in.altitude_km = r[0];
            in.hour_angle = time::gmst_1982(mjd) + r[1] * kDeg - sun_ra;
            in.latitude = r[2] * kDeg;
            const auto out = jb2008::evaluate(in);
            const std::string where = name + " at " + std::to_string(r[0]) + " km, lon " + std::to_string(r[1]) +
                                      ", lat " + std::to_string(r[2]);
            EXPECT_NEAR(out.exospheric_temperature, r[3], 0.6) << where;
            EXPECT_NEAR(out.temperature, r[4], 0.6) << where;
            EXPECT_NEAR(out.density / r[5], 1.0, 5e-3) << where;
            worst_t = std::max({worst_t, std::abs(out.exospheric_temperature - r[3]), std::abs(out.temperature - r[4])});
            worst_rho = std::max(worst_rho, std::abs(out.density / r[5] - 1.0));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 1218) << name;
    // Found: 0.20 K and 2.4e-3 for 2017, 0.13 K and 6.2e-4 for 2009.
    ::testing::Test::RecordProperty("max_temperature_error_K", std::to_string(worst_t));
    ::testing::Test::RecordProperty("max_density_error", std::to_string(worst_rho));
}

// 2017 day 196 at 19 h: SOLFSMY days 195, 194, 191; dTc 24 K.
TEST(Jb2008Reference, DriverOutput2017Day196) {
    compare_with_driver_output("jb2008_reference_output_01.txt",
                               {93.9, 76.2, 67.7, 64.7, 85.7, 76.1, 89.8, 84.1, 24.0});
}

// 2009 day 138 at 7 h: SOLFSMY days 137, 136, 133; dTc 31 K.
TEST(Jb2008Reference, DriverOutput2009Day138) {
    compare_with_driver_output("jb2008_reference_output_02.txt",
                               {74.0, 69.7, 57.2, 54.0, 70.8, 65.5, 60.0, 58.2, 31.0});
}

// GMAT R2018a at 2017-01-01 00:00 UTC, 45 deg N, 0 deg E, F10.7 = its 81-day mean = 100, for
// Kp 1, 4 and 9. GMAT takes the 3-hour Kp itself, as the model does, so Kp goes in unchanged;
// its Sun is its planetary ephemeris, ours the analytic series turned Earth-fixed by the mean
// sidereal angle (0.01 deg apart: below 1e-4 in density). GMAT's rows under 100 km leave out
// the barometric factor (its density there rises from the 90 km base value, which hydrostatic
// equilibrium forbids), so those rows only show that ours falls off from 90 km.
// Found: 4.0e-4 at worst (1500 km, Kp 1), 1e-5 below 700 km.
TEST(JacchiaRobertsReference, GmatDensities) {
    const auto rows = read_rows("jacchia_roberts71_gmat_reference.txt");
    ASSERT_EQ(rows.size(), 27u);
    int compared = 0;
    for (const auto& r : rows) {
        auto inputs = DensityInputs::at_altitude(r[1]);
        inputs.latitude_deg = 45.0;
        inputs.utc_mjd = 57754.0;
        inputs.use_space_weather = true;
        inputs.prepared = PreparedValues{100.0, 100.0, r[0], 0, 0, 0, 0, 0, 0, 0};
        const double rho = jacchia_roberts_density(inputs);
        const double want = r[2] * 1000.0;  // g/cm^3 to kg/m^3
        if (r[1] < 100.1) {
            auto base = inputs;
            base.altitude_km = 90.0;
            EXPECT_LT(rho, jacchia_roberts_density(base)) << r[1];
            continue;
        }
        EXPECT_NEAR(rho / want, 1.0, 5e-4) << "Kp " << r[0] << " at " << r[1] << " km";
        ++compared;
    }
    EXPECT_EQ(compared, 21);
}

}  // namespace
}  // namespace tarvelo::bodies
