/*
 * Checks parse_leap_seconds on the tai-utc.dat text format and the table's lookups. Each row has a
 * start MJD, a base offset in seconds, a reference MJD and a drift rate, and tai_minus_utc and
 * utc_from_tai take a whole MJD plus nanoseconds of day and answer in nanoseconds. Lookups before
 * the first row fail, while any later date keeps the last row's offset. Malformed input is checked
 * by exact message: field errors name the field and line, row errors name the file.
 */
#include <gtest/gtest.h>

#include "eop/leap_seconds.hpp"
#include "table_text.hpp"

namespace tarvelo::eop {
namespace {

// Nanoseconds in a day, 86 400 s times 1e9, the unit of the second argument to tai_minus_utc.
constexpr std::int64_t DAY = 86'400'000'000'000;

TEST(LeapSeconds, ParsesTheUsnoFile) {
    const auto table = parse_leap_seconds(test::fixture_text("eop/tai-utc.dat"));
    ASSERT_TRUE(table) << table.error().message();
    // The whole fixture holds 41 rows, from 37300 to 57754.
    ASSERT_EQ(table->rows.size(), 41u);
    const LeapSecondRow& first = table->rows.front();
    EXPECT_EQ(first.start_mjd, 37300);
    EXPECT_DOUBLE_EQ(first.base_seconds, 1.4228180);
    EXPECT_DOUBLE_EQ(first.reference_mjd, 37300.0);
    EXPECT_DOUBLE_EQ(first.rate_seconds_per_day, 0.001296);
    EXPECT_DOUBLE_EQ(table->rows[2].rate_seconds_per_day, 0.0011232);  // "0.0011232S": unit glued on
    EXPECT_EQ(table->rows.back().start_mjd, 57754);
    EXPECT_DOUBLE_EQ(table->rows.back().base_seconds, 37.0);
}

TEST(LeapSeconds, OffsetsAndCoverage) {
    const auto table = parse_leap_seconds(test::fixture_text("eop/tai-utc.dat")).value();
    // The last nanosecond of 57753 still uses the 36 s row; 37 s starts exactly at 57754 with zero
    // nanoseconds.
    EXPECT_EQ(table.tai_minus_utc(57753, DAY - 1).value(), 36'000'000'000);
    EXPECT_EQ(table.tai_minus_utc(57754, 0).value(), 37'000'000'000);
    EXPECT_EQ(table.tai_minus_utc(41317, 0).value(), 10'000'000'000);
    // Drifting era: 1.4228180 + (37300.5 - 37300) x 0.001296 s.
    EXPECT_EQ(table.tai_minus_utc(37300, DAY / 2).value(), 1'422'818'000 + 648'000);
    const auto early = table.tai_minus_utc(37299, DAY / 2);
    ASSERT_FALSE(early);
    // The message prints the day and half day together as 37299.5 and names the first row's MJD.
    EXPECT_EQ(early.error().message(), "Stale or limited leap seconds data cannot support 37299.5. Minimum MJD is 37300.");
    // With about 1.42 s of TAI-UTC, that instant is about 1.42 s before midnight UTC, on 37299, so
    // it fails with the bounds kind.
    const auto early_tai = table.utc_from_tai(37300, 0);  // 1961-01-01T00:00:00 TAI precedes the table's start
    ASSERT_FALSE(early_tai);
    EXPECT_EQ(early_tai.error().kind, EopError::Kind::LeapSecondsOutOfBounds);
}

TEST(LeapSeconds, StaleTableKeepsTheLastOffset) {
    // The file as published before the 2017 leap second answers 36 s ever after: a stale
    // table cannot be detected from its content, which is why downloads are refreshed.
    const auto table = parse_leap_seconds(test::fixture_text("eop/tai-utc.dat").substr(0, 3240)).value();
    ASSERT_EQ(table.rows.size(), 40u);
    // 60000 is long after the last kept row and still answers that row's 36 s.
    EXPECT_EQ(table.tai_minus_utc(60000, 0).value(), 36'000'000'000);
}

TEST(LeapSeconds, MalformedLinesAreNamed) {
    // A valid row with zero rate; each case appends a faulty row to it or replaces it.
    const std::string good = " 1972 JAN  1 =JD 2441317.5  TAI-UTC=  10.0       S + (MJD - 41317.) X 0.0      S\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {good + " 1972 JUL  1 =JD 2441499.5  TAI-UTC=  1O.0       S + (MJD - 41317.) X 0.0      S\n",
         "Unable to parse leap second float TAI-UTC 1O.0 in line 2"},
        {good + "\n 1972 JUL  1 =JD 2441499.x  TAI-UTC=  11.0       S + (MJD - 41317.) X 0.0      S\n",
         "Unable to parse leap second float JD 2441499.x in line 3"},
        {good + " 1972 JUL  1 =JD 2441499.5  TAI-UTC=  11.0       S + (MJD - 41317.) X  S\n",
         "Unable to parse leap second float rate S in line 2"},
        {good + " 1972 JUL  1 2441499.5  TAI-UTC=  11.0       S + (MJD - 41317.) X 0.0      S\n",
         "Unable to parse tai-utc.dat line 2: no '=JD' field"},
        {good + good, "Unable to parse tai-utc.dat line 2: the rows are not in ascending date order"},
        {" 1972 JAN  1 =JD 2441317.2  TAI-UTC=  10.0       S + (MJD - 41317.) X 0.0      S\n",
         "Unable to parse tai-utc.dat line 1: the start date is not a whole day"},
        {" 1972 JAN  1 =JD 2441317.5  TAI-UTC= -10.0       S + (MJD - 41317.) X 0.0      S\n",
         "Unable to parse tai-utc.dat line 1: TAI-UTC -10 s at rate 0 s/day is outside 0..1000 s, +-0.01 s/day"},
        {" 1961 JAN  1 =JD 2437300.5  TAI-UTC=   1.4228180 S + (MJD - 37300.) X 0.12961   S\n",
         "Unable to parse tai-utc.dat line 1: TAI-UTC 1.422818 s at rate 0.12961 s/day is outside 0..1000 s, "
         "+-0.01 s/day"},
        {"", "Leap seconds data not loaded"},
        {"\n  \n", "Leap seconds data not loaded"},
    };
    for (const Case& c : cases) {
        const auto table = parse_leap_seconds(c.text);
        ASSERT_FALSE(table) << c.text;
        EXPECT_EQ(table.error().message(), c.message);
    }
}

}  // namespace
}  // namespace tarvelo::eop
