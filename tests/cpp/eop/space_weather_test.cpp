/*
 * Checks parse_space_weather on the CSV fixture and the table's lookups. Columns are found by
 * header name and each dated line becomes a row keyed by MJD, with blank predicted columns kept as
 * NaN. at_mjd interpolates linearly between neighbouring rows, including across some gaps between
 * dates, and fails with SpaceWeatherOutOfBounds where it cannot. Malformed input is checked by
 * exact message.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <regex>

#include "eop/space_weather.hpp"
#include "table_text.hpp"

namespace tarvelo::eop {
namespace {

// Parses the fixture and throws the reader's message on failure, so a bad parse stops the test at
// once.
SpaceWeatherTable fixture_table() {
    const auto table = parse_space_weather(test::fixture_text("spaceweather/space-weather.csv"));
    if (!table) throw std::runtime_error(table.error().message());
    return *table;
}

// MJDs of fixture days.
constexpr double DEC_04 = 57726, DEC_10 = 57732, DEC_31 = 57753, JAN_19 = 57772, JAN_30 = 57783, FEB_28 = 57812;
// MJD of the first monthly predicted row used below; the next is 31 days later, so the rows end at
// 61284.
constexpr double AUG_2026 = 61253;

TEST(SpaceWeather, RowValuesByHeaderName) {
    const SpaceWeatherTable table = fixture_table();
    ASSERT_EQ(table.rows.size(), 107u);
    // 2016-12-31: KP_SUM 203, AP1..AP8 3 9 7 12 18 18 18 12, AP_AVG 12, F10.7_ADJ 71.1, F10.7_ADJ_CENTER81 74.2
    const SpaceWeatherValues row = table.at_mjd(DEC_31).value();
    EXPECT_EQ(row.ap_avg, 12.0);
    const std::array<double, 8> ap{3, 9, 7, 12, 18, 18, 18, 12};
    EXPECT_EQ(row.ap, ap);
    EXPECT_DOUBLE_EQ(row.f107, 71.1);
    EXPECT_DOUBLE_EQ(row.f107_centred81, 74.2);
    // KP_SUM 203 in the file is stored as 20.3, a tenth of the file value.
    EXPECT_DOUBLE_EQ(row.kp_sum, 20.3);
}

TEST(SpaceWeather, InterpolationAndGaps) {
    const SpaceWeatherTable table = fixture_table();
    const SpaceWeatherValues a = table.at_mjd(DEC_31).value(), b = table.at_mjd(DEC_31 + 1).value();
    const SpaceWeatherValues mid = table.at_mjd(DEC_31 + 0.25).value();
    // A quarter day after DEC_31 is a quarter of the way from its row to the next.
    EXPECT_DOUBLE_EQ(mid.f107, a.f107 + 0.25 * (b.f107 - a.f107));
    EXPECT_DOUBLE_EQ(mid.ap[7], a.ap[7] + 0.25 * (b.ap[7] - a.ap[7]));
    // A 6-day gap (Dec 4 -> Dec 10) interpolates across, whole days included.
    const SpaceWeatherValues d4 = table.at_mjd(DEC_04).value(), d10 = table.at_mjd(DEC_10).value();
    // Three days into the six-day gap is halfway, a weight of 0.5.
    EXPECT_DOUBLE_EQ(table.at_mjd(DEC_04 + 3.0).value().f107, d4.f107 + 0.5 * (d10.f107 - d4.f107));
    // An 11-day gap (Jan 19 -> Jan 30) does not.
    EXPECT_TRUE(table.at_mjd(JAN_19).value().f107 > 0);
    EXPECT_TRUE(table.at_mjd(JAN_30).value().f107 > 0);
    // Between the monthly predicted rows (31 days apart) the values are interpolated too; from the
    // last daily row (2017) to the first monthly one they are not.
    const SpaceWeatherValues mid_month = table.at_mjd(AUG_2026 + 15.5).value();
    // 15.5 days into a 31-day span weighs the later row by 15.5/31.
    EXPECT_DOUBLE_EQ(mid_month.f107, 123.4 + 15.5 / 31.0 * (121.3 - 123.4));
    EXPECT_DOUBLE_EQ(mid_month.f107_centred81, 124.1 + 15.5 / 31.0 * (122.3 - 124.1));
    // ap_avg is blank in the predicted rows and stays NaN after interpolation.
    EXPECT_TRUE(std::isnan(mid_month.ap_avg));
    // Each fails: inside the January gap, after the last daily row, before the first row, just
    // before or past the monthly rows, and NaN.
    for (const double mjd : {JAN_19 + 0.5, JAN_19 + 5.0, JAN_19 + 8.0, FEB_28 + 0.5, 57692.5, AUG_2026 - 1.0,
                             AUG_2026 + 40.0, std::nan("")}) {
        const auto value = table.at_mjd(mjd);
        ASSERT_FALSE(value) << mjd;
        EXPECT_EQ(value.error().kind, EopError::Kind::SpaceWeatherOutOfBounds);
    }
    // The message gives the whole span of rows, 57693 to AUG_2026 + 31, even though gaps inside it
    // are not covered.
    EXPECT_EQ(table.at_mjd(FEB_28 + 0.5).error().message(),
              "Stale or limited space weather data cannot support 57812.5. MJD must be between 57693 and 61284.");
}

TEST(SpaceWeather, PredictedRowsKeepBlankColumnsMissing) {
    // At an exact monthly row no interpolation happens, and blank columns come back as NaN.
    const SpaceWeatherValues row = fixture_table().at_mjd(AUG_2026).value();
    EXPECT_TRUE(std::isnan(row.ap_avg));
    EXPECT_TRUE(std::isnan(row.ap[3]));
    EXPECT_TRUE(std::isnan(row.kp_sum));
    EXPECT_DOUBLE_EQ(row.f107, 123.4);
}

TEST(SpaceWeather, MalformedRowsAreNamed) {
    const std::string text = test::fixture_text("spaceweather/space-weather.csv");
    // The header line, newline included, is placed in front of each case.
    const std::string header = text.substr(0, text.find('\n') + 1);
    // One valid daily line; each case alters it or follows it with a second line.
    const std::string row = "2016-11-01,2499,27,0,3,3,3,3,7,7,3,30,0,2,2,2,2,3,3,2,2,0.0,0,16,79.6,77.0,OBS,78.9,81.5,76.4,79.2\n";
    struct Case {
        std::string text;
        std::string message;
    };
    // In order: a short row, month 13, a letter in AP1, a repeated date, three values one past
    // their bounds, a header without AP_AVG, and a header with no rows; short-row and field errors
    // leave out the file name.
    const Case cases[] = {
        {header + row + "2016-11-02,2499,28,0,3\n", "Unable to parse space weather CSV line 3"},
        {header + "2016-13-01" + row.substr(10), "Unable to parse space weather date 2016-13-01 in line 2"},
        {header + row + "2016-11-02,2499,28,0,3,3,3,3,7,7,3,30,x2,2,2,2,2,3,3,2,2,0.0,0,16,79.6,77.0,OBS,78.9,81.5,76.4,79.2\n",
         "Unable to parse space weather float AP1 x2 in line 3"},
        {header + row + row, "Unable to parse space-weather.csv line 3: the rows are not in ascending date order"},
        {header + std::regex_replace(row, std::regex(",30,0,2,"), ",30,401,2,"),
         "Unable to parse space-weather.csv line 2: AP1 401 is outside 0..400"},
        {header + std::regex_replace(row, std::regex(",30,0,2,"), ",730,0,2,"),
         "Unable to parse space-weather.csv line 2: KP_SUM 730 is outside 0..720"},
        {header + std::regex_replace(row, std::regex(",77.0,"), ",-77.0,"),
         "Unable to parse space-weather.csv line 2: F10.7_ADJ -77.0 is outside 0..2000"},
        {"DATE,AP1\n", "Unable to parse space-weather.csv line 1: no AP_AVG column"},
        {header, "Unable to parse space-weather.csv line 1: no daily rows"},
    };
    for (const Case& c : cases) {
        const auto table = parse_space_weather(c.text);
        ASSERT_FALSE(table) << c.message;
        EXPECT_EQ(table.error().message(), c.message);
    }
}

}  // namespace
}  // namespace tarvelo::eop
