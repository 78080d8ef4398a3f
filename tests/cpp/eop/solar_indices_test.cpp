/*
 * Checks the readers for the daily solar flux table and the hourly DTC table. parse_solar_flux
 * turns each dated line into a row of eight indices keyed by MJD, and at_mjd answers with that
 * day's listed values; parse_dtc keeps 24 hourly values per day and at_mjd picks the hour from the
 * fraction of the day. Lookups fail outside the rows and, for DTC, on a day missing between rows.
 * Malformed rows are checked by exact message naming the file and line.
 */
#include <gtest/gtest.h>

#include "eop/solar_indices.hpp"
#include "table_text.hpp"

namespace tarvelo::eop {
namespace {

// MJD at the start of the fixture's 2016 day 366; fractions of a day are added to it.
constexpr double DEC_31_2016 = 57753;  // 2016 day 366

TEST(SolarIndices, SolarFluxDailyRows) {
    const auto table = parse_solar_flux(test::fixture_text("spaceweather/SOLFSMY.TXT"));
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(table->rows.front().mjd, 57742);  // 2016 day 355
    EXPECT_EQ(table->rows.back().mjd, 57763);   // 2017 day 10
    //  2016 366   2457754.0  73.5  76.5  74.3  71.1  70.4  69.1  91.1  91.8  1C11
    const SolarFluxValues row = table->at_mjd(DEC_31_2016 + 0.75).value();
    EXPECT_DOUBLE_EQ(row.f10, 73.5);
    EXPECT_DOUBLE_EQ(row.f10_centred81, 76.5);
    EXPECT_DOUBLE_EQ(row.s10, 74.3);
    EXPECT_DOUBLE_EQ(row.s10_centred81, 71.1);
    EXPECT_DOUBLE_EQ(row.m10, 70.4);
    EXPECT_DOUBLE_EQ(row.m10_centred81, 69.1);
    EXPECT_DOUBLE_EQ(row.y10, 91.1);
    EXPECT_DOUBLE_EQ(row.y10_centred81, 91.8);
    // 57764 is one day past the last row, 57763.
    const auto outside = table->at_mjd(57764.0);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(),
              "Stale or limited SOLFSMY.TXT data cannot support 57764. MJD must be between 57742 and 57763.");
}

TEST(SolarIndices, DtcHourlyValues) {
    const auto table = parse_dtc(test::fixture_text("spaceweather/DTCFILE.TXT"));
    ASSERT_TRUE(table) << table.error().message();
    // DTC 2016 366   24 24 24 24 24 24 24 24 24 24 50 50 50 50 50 50 85 ... (hours 0..23)
    EXPECT_EQ(table->at_mjd(DEC_31_2016).value(), 24.0);
    // 10.5 / 24 of the day falls in hour 10, the first 50 in the listed values.
    EXPECT_EQ(table->at_mjd(DEC_31_2016 + 10.5 / 24.0).value(), 50.0);
    // 23.99 / 24 is still hour 23, the last value, 85, and must not run into the next day.
    EXPECT_EQ(table->at_mjd(DEC_31_2016 + 23.99 / 24.0).value(), 85.0);
    // 57741.5 is before the first row, 57742.
    EXPECT_FALSE(table->at_mjd(57741.5));
    // A day missing from the file is not covered.
    DtcTable gap = *table;
    // With rows from 57742 and no gap, index 3 is 57745, so 57744 is followed by 57746.
    gap.rows.erase(gap.rows.begin() + 3);
    EXPECT_FALSE(gap.at_mjd(57745.5));
    EXPECT_TRUE(gap.at_mjd(57746.5));
}

TEST(SolarIndices, MalformedRowsAreNamed) {
    struct Case {
        bool dtc;
        std::string text;
        std::string message;
    };
    // 24 values of " 1", 48 characters, for building DTC lines.
    std::string hours;
    for (int h = 0; h < 24; ++h) hours += " 1";
    // In the hour case the first 46 characters are 23 values and " x" is the 24th, so the message
    // names hour 23; the last case puts 1200 in that same place.
    const Case cases[] = {
        {false, "# header\n  2017   1   2457755.0  72.5  76.5  74.3\n", "Unable to parse SOLFSMY.TXT line 2: expected 12 fields"},
        {false, "  2017   1   2457755.0  72.5  7x.5  74.3  71.0  71.6  69.1  91.2  91.7  1C11\n",
         "Unable to parse SOLFSMY.TXT line 1: F81c '7x.5' is not a number"},
        {false,
         "  2017   3   2457757.0  72.5  76.5  74.3  71.0  71.6  69.1  91.2  91.7  1C11\n"
         "  2017   1   2457755.0  72.5  76.5  74.3  71.0  71.6  69.1  91.2  91.7  1C11\n",
         "Unable to parse SOLFSMY.TXT line 2: MJD 57754 does not follow MJD 57756"},
        {true, "DTC 2017   1   85\n", "Unable to parse DTCFILE.TXT line 1: expected 'DTC YYYY DDD' and 24 hourly values"},
        {true, "DTC 2017 400" + hours + "\n", "Unable to parse DTCFILE.TXT line 1: no year and day of year in '2017 400'"},
        {true, "DTC 2017   1" + hours.substr(0, 46) + " x" + hours.substr(48) + "\n",
         "Unable to parse DTCFILE.TXT line 1: hour 23 'x' is not a number"},
        {true, "", "Unable to parse DTCFILE.TXT line 1: no daily rows"},
        {false, "  2017   1   2457755.0  -72.5  76.5  74.3  71.0  71.6  69.1  91.2  91.7  1C11\n",
         "Unable to parse SOLFSMY.TXT line 1: F10 -72.5 is outside 0..2000"},
        {true, "DTC 2017   1" + hours.substr(0, 46) + " 1200\n",
         "Unable to parse DTCFILE.TXT line 1: hour 23 1200 is outside 0..1000"},
    };
    for (const Case& c : cases) {
        const std::string message =
            c.dtc ? parse_dtc(c.text).error().message() : parse_solar_flux(c.text).error().message();
        EXPECT_EQ(message, c.message);
    }
}

}  // namespace
}  // namespace tarvelo::eop
