/*
 * Checks the finals table reader and its lookups. parse_finals turns fixed-width text into a
 * FinalsTable whose rows start at first_mjd and run one per consecutive day, and at_mjd returns
 * every column for an MJD, with a leading flag that also fills the error columns. Values are
 * converted to stored units (UT1-UTC times 1e9, angles in radians), while the error columns keep
 * the file's numbers. Fractional days are interpolated from neighbouring rows, so coverage is
 * narrower than the table's days, and ut1_minus_utc must match the full lookup exactly. Parse and
 * coverage failures are checked by their exact message text.
 */
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/constants.hpp"
#include "eop/finals.hpp"
#include "table_text.hpp"

namespace tarvelo::eop {
namespace {

using constants::ARCSECONDS_TO_RADIANS;
using constants::MILLIARCSECONDS_TO_RADIANS;

// Loads a fixture under eop/ and unwraps the result, throwing the reader's message so a bad
// fixture stops the test loudly; name is passed to parse_finals and shows up in its row-level
// errors.
FinalsTable fixture_table(const char* file, std::string_view name) {
    const auto table = parse_finals(test::fixture_text(std::string("eop/") + file), name);
    if (!table) throw std::runtime_error(table.error().message());
    return *table;
}

TEST(Finals, RowsInStoredUnits) {
    const FinalsTable t1980 = fixture_table("finals.1980", "finals.1980");
    EXPECT_EQ(t1980.first_mjd, 57700);
    EXPECT_EQ(t1980.last_mjd(), 57800);
    // 161231 57753.00 I  0.081400 0.000052  0.263094 0.000039  I-0.4077601 0.0000078 ... -99.177 0.300 -9.264 0.024
    const FinalsValues row = t1980.at_mjd(true, 57753.0).value();
    // UT1-UTC is stored as seconds times 1e9, while its error on the next line keeps the file's
    // unscaled number.
    EXPECT_DOUBLE_EQ(row.ut1_utc, -0.4077601 * 1e9);
    EXPECT_DOUBLE_EQ(row.ut1_utc_error, 0.0000078);
    // Polar motion is stored in radians (arcsec times ARCSECONDS_TO_RADIANS), but the polar error
    // columns stay in the file's arcsec values.
    EXPECT_DOUBLE_EQ(row.polar_x, 0.081400 * ARCSECONDS_TO_RADIANS);
    EXPECT_DOUBLE_EQ(row.polar_x_error, 0.000052);
    EXPECT_DOUBLE_EQ(row.polar_y, 0.263094 * ARCSECONDS_TO_RADIANS);
    EXPECT_DOUBLE_EQ(row.polar_y_error, 0.000039);
    // nutation_1 and nutation_2 are named by position, so one struct serves both tables; the mas
    // values are converted to radians.
    EXPECT_DOUBLE_EQ(row.nutation_1, -99.177 * MILLIARCSECONDS_TO_RADIANS);
    EXPECT_DOUBLE_EQ(row.nutation_1_error, 0.300);
    EXPECT_DOUBLE_EQ(row.nutation_2, -9.264 * MILLIARCSECONDS_TO_RADIANS);
    EXPECT_DOUBLE_EQ(row.nutation_2_error, 0.024);
    // The 2000A table carries dX, dY in the same columns.
    const FinalsValues row2000 = fixture_table("finals.2000", "finals.2000").at_mjd(false, 57754.0).value();
    EXPECT_DOUBLE_EQ(row2000.nutation_1, 0.012 * MILLIARCSECONDS_TO_RADIANS);
    EXPECT_DOUBLE_EQ(row2000.nutation_2, -0.168 * MILLIARCSECONDS_TO_RADIANS);
    EXPECT_EQ(row2000.ut1_utc_error, 0.0);  // error columns zeroed without the flag
    EXPECT_EQ(row2000.nutation_2_error, 0.0);
}

TEST(Finals, LagrangeInterpolationIsCubicExactAndSmooth) {
    const FinalsTable table = fixture_table("finals.1980", "finals.1980");
    // Interpolating a cubic in the day reproduces it: replace polar x by one.
    FinalsTable cubic = table;
    const auto f = [](double x) { return 1e-6 * (2.0 + 0.5 * x - 0.25 * x * x + 0.01 * x * x * x); };
    for (std::size_t i = 0; i < cubic.rows.size(); ++i) cubic.rows[i].polar_x = f(static_cast<double>(i));
    for (const double mjd : {57701.25, 57750.5, 57797.999}) {
        // 1e-18 is tiny next to values from about 2.25e-6 (at 1.25) to 7.06e-3 (at 97.999), so
        // only an exact cubic fit passes; 57797.999 sits close to the end of fractional coverage.
        EXPECT_NEAR(cubic.at_mjd(false, mjd).value().polar_x, f(mjd - 57700.0), 1e-18) << mjd;
    }
    // Values approach the rows at the ends of a day.
    const double near_day = table.at_mjd(false, 57760.0 + 1e-9).value().polar_y;
    EXPECT_NEAR(near_day, table.at_mjd(false, 57760.0).value().polar_y, 1e-15);
}

TEST(Finals, Ut1InterpolationRemovesTheLeapSecondStep) {
    const FinalsTable table = fixture_table("finals.2000", "finals.2000");
    // Rows: 57753 -0.4077601 s, 57754 +0.5912821 s (a leap second at the start of 57754).
    const double before = table.ut1_minus_utc(57753.0).value();
    const double late = table.ut1_minus_utc(57753.999999).value();
    const double next = table.ut1_minus_utc(57754.0).value();
    // Interpolating through the raw rows would drag late towards the next row's +0.59 s; the
    // expected value is one day's drift, 0.00095e9 below the row, within 0.0002e9, which only
    // holds if the one-second step is kept out of the interpolation.
    EXPECT_NEAR(late, before - 0.00095e9, 0.0002e9);  // about one LOD of drift, no jump towards +0.59 s
    // One microsecond of day later the value is higher by the full 1e9, to within 0.00001e9, so
    // the step sits exactly at 57754.0.
    EXPECT_NEAR(next - late, 1e9, 0.00001e9);          // the whole step lands at midnight
    const double early = table.ut1_minus_utc(57754.000001).value();
    // Just after midnight the value continues from the 57754 row without a second step.
    EXPECT_NEAR(early, next, 0.00001e9);
    // The lookup with every column agrees with the UT1-only lookup.
    EXPECT_EQ(table.at_mjd(true, 57753.7).value().ut1_utc, table.ut1_minus_utc(57753.7).value());
}

TEST(Finals, CoverageErrors) {
    const FinalsTable table = fixture_table("finals.1980", "finals.1980");
    EXPECT_TRUE(table.at_mjd(false, 57700.0));  // whole first day: the row
    EXPECT_TRUE(table.at_mjd(false, 57800.0));  // whole last day: the row
    EXPECT_TRUE(table.at_mjd(false, 57701.5));
    EXPECT_TRUE(table.at_mjd(false, 57798.5));
    // Each fails with the same kind: 57700.5 and 57799.5 need rows outside the table for their
    // interpolation window, 57800.5, 57699 and 57801 lie outside the days, and NaN and infinity
    // are refused rather than used as an index.
    for (const double mjd : {57700.5, 57799.5, 57800.5, 57699.0, 57801.0, std::nan(""), HUGE_VAL}) {
        const auto value = table.at_mjd(false, mjd);
        ASSERT_FALSE(value) << mjd;
        EXPECT_EQ(value.error().kind, EopError::Kind::FinalsIndexOutOfBounds);
    }
    // Past the table's days the message gives only the whole-day range.
    EXPECT_EQ(table.at_mjd(false, 57800.5).error().message(),
              "Stale or limited finals data cannot support 57800.5. MJD must be between 57700 and 57800.");
    // A fractional MJD inside the table's days that the interpolation cannot serve states the
    // range it can, not one that holds the value.
    for (const double mjd : {57700.5, 57799.5, 57799.25}) {
        // fmt formats the double as the reader does, so 57799.25 prints unchanged; it lies above
        // 57799, so its window would need a row after 57800.
        EXPECT_EQ(table.at_mjd(false, mjd).error().message(),
                  fmt::format("Stale or limited finals data cannot support {}. A fractional MJD must be between "
                              "57701 and 57799 (interpolation takes the table day before it and the two after); "
                              "whole days between 57700 and 57800.",
                              mjd))
            << mjd;
    }
}

TEST(Finals, PredictionTailBlankColumnsAreMissing) {
    // The prediction tail has rows with blank columns, read here under the 2000A name.
    const FinalsTable table = fixture_table("finals2000A.prediction-tail", "finals.2000");
    EXPECT_EQ(table.first_mjd, 61623);
    EXPECT_EQ(table.last_mjd(), 61645);  // rows without UT1-UTC are left out
    const FinalsValues row = table.at_mjd(true, 61630.0).value();
    EXPECT_TRUE(std::isfinite(row.ut1_utc));
    EXPECT_TRUE(std::isfinite(row.polar_x));
    // A blank nutation value and its error come back as NaN rather than 0, even with the error
    // flag set.
    EXPECT_TRUE(std::isnan(row.nutation_1));
    EXPECT_TRUE(std::isnan(row.nutation_2_error));
    // Interpolating with a blank row in the window yields NaN, not a partial value.
    EXPECT_TRUE(std::isnan(table.at_mjd(false, 61630.5).value().nutation_2));
    // Rows dropped for lacking UT1-UTC give no coverage, so 61646 fails.
    EXPECT_FALSE(table.at_mjd(false, 61646.0));
}

TEST(Finals, MalformedRowsAreNamed) {
    const std::string text = test::fixture_text("eop/finals.2000");
    // Assumes each fixture row is exactly 188 characters, so line(i) is the i-th row; rows of
    // another length would shift every cut.
    const auto line = [&](std::size_t index) { return text.substr(188 * index, 188); };  // fixed-width rows
    const std::string head = line(0) + line(1);
    std::string bad_float = line(2);
    // Offsets here are 0-based and the message columns 1-based: offset 58 is column 59.
    bad_float.replace(58, 10, "-0.12x4567");  // UT1-UTC, columns 59-68
    std::string bad_int = line(2);
    bad_int[3] = 'x';  // month, columns 3-4
    std::string fractional = line(2);
    // Columns 8-15 hold the MJD; 57702.50 is a valid number but not a whole day, which has its own
    // message.
    fractional.replace(7, 8, "57702.50");
    // A corrupted digit that leaves a number: each bounded column at one value past its bound.
    const auto with = [&](std::size_t first, std::string_view field) {
        std::string row = line(2);
        row.replace(first - 1, field.size(), field);
        return head + row;
    };
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {head + bad_float, "Unable to parse finals float UT1-UTC -0.12x4567 in line 3"},
        {head + bad_int, "Unable to parse finals int month 1x in line 3"},
        {head + fractional, "Finals line 3 contains an unsupported fractional MJD value"},
        {head + line(3), "Unable to parse finals.2000 line 3: MJD 57703 does not follow MJD 57701"},
        {with(59, " 1.3369012"), "Unable to parse finals.2000 line 3: UT1-UTC 1.3369012 s is outside +-1 s"},
        {with(19, "-1.171326"), "Unable to parse finals.2000 line 3: PM-x -1.171326 arcsec is outside +-1 arcsec"},
        {with(38, " 1.277068"), "Unable to parse finals.2000 line 3: PM-y 1.277068 arcsec is outside +-1 arcsec"},
        {with(98, " 1000.062"), "Unable to parse finals.2000 line 3: dX 1000.062 mas is outside +-1000 mas"},
        {"", "Unable to parse finals.2000 line 1: no row holds UT1-UTC"},
        {test::fixture_text("eop/finals2000A.bad-truncated-line.daily"),
         "Unable to parse finals.2000 line 3: no MJD in columns 8-15"},
        {test::fixture_text("eop/finals2000A.bad-wrong-month.daily"),
         "Unable to parse finals.2000 line 5: the date 11 05 13 does not match MJD 55664"},
    };
    for (const Case& c : cases) {
        const auto table = parse_finals(c.text, "finals.2000");
        ASSERT_FALSE(table) << c.message;
        EXPECT_EQ(table.error().message(), c.message);
    }
}

}  // namespace
}  // namespace tarvelo::eop
