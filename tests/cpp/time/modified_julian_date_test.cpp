/*
 * Exercises ModifiedJulianDate, an epoch held as a day count, nanoseconds into that day and a
 * TimeSystem tag, through its factories, text forms, ordering and span arithmetic. Most tests run
 * a table of inputs through one factory and compare with EXPECT_EQ, which also compares the tag.
 * Results past the range clamp to {MAX_DAYS, DAY - 1} or {-MAX_DAYS, 0}, and the NaN inputs shown
 * give MJD 0.
 */
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "time/modified_julian_date.hpp"

namespace tarvelo::time {
namespace modified_julian_date_test {

using MJD = ModifiedJulianDate;
constexpr std::int64_t DAY = NANOSECONDS_PER_DAY;
// Extremes that show the factories clamp instead of overflowing.
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

// from_parts floors the nanoseconds into the days: {0, -1} borrows to {-1, DAY - 1}, and {5,
// I64_MIN} floors I64_MIN / DAY to -106752 days, leaving I64_MIN + 106752 * DAY = 763145224192 ns.
// At the top the nanoseconds clamp to DAY - 1 instead of rolling into another day; at the bottom
// they clamp to 0.
TEST(ModifiedJulianDate, FromPartsNormalisesAndSaturates) {
    struct Case {
        std::int64_t days, ns;
        MJD expected;
    };
    const Case cases[] = {
        {60000, 5, {60000, 5, TimeSystem::TT}},
        {0, DAY, {1, 0, TimeSystem::TT}},
        {0, -1, {-1, DAY - 1, TimeSystem::TT}},
        {5, I64_MIN, {5 - 106752, 763145224192, TimeSystem::TT}},
        {MAX_DAYS, DAY, {MAX_DAYS, DAY - 1, TimeSystem::TT}},
        {I64_MIN, 0, {-MAX_DAYS, 0, TimeSystem::TT}},
        {I64_MAX, I64_MAX, {MAX_DAYS, DAY - 1, TimeSystem::TT}},
        {-MAX_DAYS, -1, {-MAX_DAYS, 0, TimeSystem::TT}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MJD::from_parts(c.days, c.ns, TimeSystem::TT), c.expected) << c.days << " " << c.ns;
}

TEST(ModifiedJulianDate, FromFloat) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double mjd;
        MJD expected;
    };
    const Case cases[] = {
        {51544.5, {51544, 43'200'000'000'000, TimeSystem::TAI}},
        {-0.25, {-1, 64'800'000'000'000, TimeSystem::TAI}},
        {std::numeric_limits<double>::quiet_NaN(), {0, 0, TimeSystem::TAI}},
        {inf, {MAX_DAYS, DAY - 1, TimeSystem::TAI}},
        {1e30, {MAX_DAYS, DAY - 1, TimeSystem::TAI}},
        {-inf, {-MAX_DAYS, 0, TimeSystem::TAI}},
        {-1e-20, {0, 0, TimeSystem::TAI}},  // the fraction rounds up into the next day
    };
    for (const Case& c : cases) EXPECT_EQ(MJD::from_float(c.mjd, TimeSystem::TAI), c.expected) << c.mjd;
}

TEST(ModifiedJulianDate, WholeDaysAndSecondsStayExact) {
    // Summing a five-digit day count in a double first would leave these ~100 ns off.
    EXPECT_EQ(MJD::from_gps_seconds(1e9), (MJD{55818, 6'400'000'000'000, TimeSystem::GPS}));
    // 1234567890.5 s is 14288 whole days (1'234'483'200 s) plus 84'690.5 s past GPS day zero, MJD
    // 44244.
    EXPECT_EQ(MJD::from_gps_seconds(1234567890.5), (MJD{44244 + 14288, 84'690'500'000'000, TimeSystem::GPS}));
    // Negative seconds borrow: -0.25 s is 250 ms before the end of the previous day.
    EXPECT_EQ(MJD::from_gps_seconds(-0.25), (MJD{44243, DAY - 250'000'000, TimeSystem::GPS}));
    EXPECT_EQ(MJD::from_gps_seconds(1e300), (MJD{MAX_DAYS, DAY - 1, TimeSystem::GPS}));
    // A fractional day of year is only as exact as its double (a few ns at day 180), not as a sum with the MJD.
    const MJD doy = MJD::from_year_doy(2000, 179.78495062, TimeSystem::UTC);
    // Day 1 of 2000 is MJD 51544, so day 179 is 51544 + 178, and 0.78495062 day is 67'819.733568
    // s.
    EXPECT_EQ(doy.days, 51722);
    EXPECT_NEAR(static_cast<double>(doy.nanoseconds), 67'819'733'568'000.0, 3.0);
}

// Calendar fields are added as offsets without range checks, so 23:59:60 and 30 February carry
// forward, a negative hour borrows from the day before, and all-I64_MAX fields saturate at the top
// epoch.
TEST(ModifiedJulianDate, CalendarComponentsCarryTimeOfDay) {
    struct Case {
        CalendarComponents components;
        MJD expected;
    };
    const Case cases[] = {
        {{2000, 1, 1, 12, 0, 0, 0}, {51544, 43'200'000'000'000, TimeSystem::UTC}},
        {{2016, 12, 31, 23, 59, 60, 0}, {57754, 0, TimeSystem::UTC}},  // a leap second label carries over
        {{2024, 2, 30, 0, 0, 0, 0}, {60370, 0, TimeSystem::UTC}},      // no range checks: 1 March
        {{2024, 1, 1, -1, 0, 0, 0}, {60309, DAY - 3'600'000'000'000, TimeSystem::UTC}},
        {{2024, 1, 1, I64_MAX, I64_MAX, I64_MAX, I64_MAX}, {MAX_DAYS, DAY - 1, TimeSystem::UTC}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MJD::from_calendar_components(c.components, TimeSystem::UTC), c.expected);
    // Since 23:59:60 maps to the same epoch as the next midnight, that label cannot be read back;
    // the last nanosecond of 57753 reads as 23:59:59.999999999.
    const CalendarComponents back = MJD{57753, DAY - 1, TimeSystem::UTC}.to_calendar_components();
    EXPECT_EQ(back.year, 2016);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.second, 59);
    EXPECT_EQ(back.nanosecond, 999'999'999);
}

// to_iso writes nine fraction digits and marks UTC with Z and other systems with a space and their
// name; from_iso reads that text back to the same epoch for every system and day sampled below.
TEST(ModifiedJulianDate, IsoTextOutAndBack) {
    const MJD noon{60000, 43'200'000'000'000, TimeSystem::UTC};
    EXPECT_EQ(noon.to_iso(), "2023-02-25T12:00:00.000000000Z");
    EXPECT_EQ((MJD{60000, 1, TimeSystem::TT}).to_iso(), "2023-02-25T00:00:00.000000001 TT");
    // Year 0 prints as 0000 and year -1 as -001, a sign plus three digits.
    EXPECT_EQ((MJD{-678941, 0, TimeSystem::TAI}).to_iso(), "0000-01-01T00:00:00.000000000 TAI");
    EXPECT_EQ((MJD{-679306, 0, TimeSystem::TAI}).to_iso(), "-001-01-01T00:00:00.000000000 TAI");
    // Total on the boundary epochs.
    EXPECT_FALSE((MJD{MAX_DAYS, DAY - 1, TimeSystem::GPS}).to_iso().empty());
    EXPECT_FALSE((MJD{-MAX_DAYS, 0, TimeSystem::GPS}).to_iso().empty());

    for (const TimeSystem system : {TimeSystem::UTC, TimeSystem::TAI, TimeSystem::TT, TimeSystem::UT1,
                                    TimeSystem::TDB, TimeSystem::GPS}) {
        for (const std::int64_t day : {58849, -100000, -678941}) {  // 2020, 1585, year 0
            const MJD epoch{day, 12'345'678'901'234, system};
            const auto back = MJD::from_iso(epoch.to_iso());
            ASSERT_TRUE(back) << back.error().message();
            EXPECT_EQ(*back, epoch);
        }
    }
}

// from_iso treats no suffix or Z as UTC, trims surrounding whitespace, pads short fractions on the
// right (.5 is 500'000'000 ns), takes second 60 at 23:59 as a carry into the next day, and accepts
// a five-digit year.
TEST(ModifiedJulianDate, FromIsoAcceptedForms) {
    struct Case {
        const char* text;
        MJD expected;
    };
    const Case cases[] = {
        {"2023-02-25T12:00:00", {60000, 43'200'000'000'000, TimeSystem::UTC}},
        {"  2023-02-25T12:00:00.5Z \n", {60000, 43'200'500'000'000, TimeSystem::UTC}},
        {"2023-02-25T12:00:00.123 TDB", {60000, 43'200'123'000'000, TimeSystem::TDB}},
        {"2023-02-25T00:00:00.000000001 UT1", {60000, 1, TimeSystem::UT1}},
        {"2016-12-31T23:59:60 UTC", {57754, 0, TimeSystem::UTC}},
        {"12023-02-25T00:00:00 GPS", {MJD::from_calendar_components({12023, 2, 25}, TimeSystem::GPS)}},
    };
    for (const Case& c : cases) {
        const auto parsed = MJD::from_iso(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

// Every refusal carries the prefixed input text and the InvalidIso8601 kind; the inputs cover
// short or missing fields, out-of-range fields such as 29 February 2023 or hour 24, ten fraction
// digits, an unknown system, a numeric offset, a leading minus and a lowercase t.
TEST(ModifiedJulianDate, FromIsoRefusals) {
    for (const char* text : {"", "Z", "2023-02-25", "2023-02-25 12:00:00", "23-02-25T12:00:00",
                             "2023-2-25T12:00:00", "2023-02-25T12:00", "2023-02-25T12:00:00.", "2023-02-25T12:00:00.1234567890",
                             "2023-13-01T00:00:00", "2023-02-29T00:00:00", "2023-02-25T24:00:00", "2023-02-25T12:60:00",
                             "2023-02-25T12:00:60", "2023-02-25T12:00:00 XYZ", "2023-02-25T12:00:00+01:00",
                             "-2023-02-25T12:00:00", "9999999999-01-01T00:00:00", "2023-02-25t12:00:00"}) {
        const auto parsed = MJD::from_iso(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message(), std::string("Invalid ISO 8601 format: ") + text);
        EXPECT_EQ(parsed.error().kind, eop::EopError::Kind::InvalidIso8601);
    }
}

// parse_iso_8601 takes the system as an argument, allows a space for the T, rounds fractions past
// nine digits to the nearest nanosecond with a final 5 rounding up, lets that rounding carry into
// the next day and reads a signed year; it refuses any suffix, even the Z that from_iso takes.
TEST(ModifiedJulianDate, LenientIsoReader) {
    struct Case {
        const char* text;
        MJD expected;
    };
    const Case cases[] = {
        {"2023-02-25T12:00:00", {60000, 43'200'000'000'000, TimeSystem::TAI}},
        {"2023-02-25 12:00:00.25", {60000, 43'200'250'000'000, TimeSystem::TAI}},
        {"2023-02-25T00:00:00.1234567894", {60000, 123'456'789, TimeSystem::TAI}},
        {"2023-02-25T00:00:00.1234567895", {60000, 123'456'790, TimeSystem::TAI}},
        {"2023-02-25T23:59:59.9999999999", {60001, 0, TimeSystem::TAI}},
        {"-0001-03-01T00:00:00", {MJD::from_calendar_components({-1, 3, 1}, TimeSystem::TAI)}},
    };
    for (const Case& c : cases) {
        const auto parsed = MJD::parse_iso_8601(c.text, TimeSystem::TAI);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
    for (const char* text : {"2023-02-25", "2023-02-25T12:00:00T", "2023-02-25t12:00:00", "2023-02-25 12:00 00",
                             "2023/02/25T12:00:00", "2023-02-25T12:00:00Z"}) {
        const auto parsed = MJD::parse_iso_8601(text, TimeSystem::TAI);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message(), std::string("Invalid ISO 8601 format: ") + text);
    }
}

TEST(ModifiedJulianDate, DebugTextAndOrder) {
    EXPECT_EQ((MJD{60000, 43'200'000'000'000, TimeSystem::UTC}).debug(),
              "ModifiedJulianDate { days: 60000, nanoseconds: 43200000000000, time_system: UTC }");
    EXPECT_EQ((MJD{-1, 0, TimeSystem::TAI}).debug(), "ModifiedJulianDate { days: -1, nanoseconds: 0, time_system: TAI }");
    // Lexicographic on (days, nanoseconds, code), no conversion.
    EXPECT_LT((MJD{5, 7, TimeSystem::UTC}), (MJD{5, 7, TimeSystem::TAI}));
    EXPECT_LT((MJD{5, 7, TimeSystem::GPS}), (MJD{5, 8, TimeSystem::UTC}));
    EXPECT_LT((MJD{4, DAY - 1, TimeSystem::GPS}), (MJD{5, 0, TimeSystem::UTC}));
    // Equality also compares the system tag.
    EXPECT_NE((MJD{5, 7, TimeSystem::UTC}), (MJD{5, 7, TimeSystem::TAI}));
}

// Days and nanoseconds add separately and the nanosecond overflow carries: DAY - 10 + 20 gives one
// day and 10 ns, and the unnormalised {-1, 3 * DAY + 10} leaves 59999 days and 4 * DAY ns, which
// carry to 60003. At the bounds only the day count clamps, so the added nanoseconds are kept.
TEST(ModifiedJulianDate, SpanArithmeticSaturatesDaysAndKeepsNanoseconds) {
    const MJD epoch{60000, DAY - 10, TimeSystem::TT};
    EXPECT_EQ(epoch.add_span({0, 20}), (MJD{60001, 10, TimeSystem::TT}));
    EXPECT_EQ(epoch.sub_span({0, DAY}), (MJD{59999, DAY - 10, TimeSystem::TT}));
    EXPECT_EQ(epoch.add_span({-1, 3 * DAY + 10}), (MJD{60003, 0, TimeSystem::TT}));  // non-normalised span
    EXPECT_EQ(epoch.add_nanoseconds(-DAY), (MJD{59999, DAY - 10, TimeSystem::TT}));
    const MJD top{MAX_DAYS, 0, TimeSystem::UTC};
    EXPECT_EQ(top.add_span({5, 1234}), (MJD{MAX_DAYS, 1234, TimeSystem::UTC}));
    EXPECT_EQ((MJD{-MAX_DAYS, 5, TimeSystem::UTC}).sub_span({I64_MAX, 0}), (MJD{-MAX_DAYS, 5, TimeSystem::UTC}));
    EXPECT_EQ(top.add_span({I64_MAX, I64_MAX}).days, MAX_DAYS);
}

// sub borrows the nanoseconds into [0, DAY): b - a is 2 days and -50 ns, stored as {1, DAY - 50}.
TEST(ModifiedJulianDate, SameSystemDifferenceAndMidpoint) {
    const MJD a{60000, 100, TimeSystem::TAI}, b{60002, 50, TimeSystem::TAI};
    EXPECT_EQ(b.sub(a).value(), (TimeSpan{1, DAY - 50}));
    EXPECT_EQ(a.sub(b).value(), (TimeSpan{-2, 50}));
    EXPECT_EQ(a.sub(a).value(), (TimeSpan{0, 0}));
    // Boundary epochs: the day count is twice the bound, held without overflow.
    const MJD top{MAX_DAYS, DAY - 1, TimeSystem::UTC}, bottom{-MAX_DAYS, 0, TimeSystem::UTC};
    EXPECT_EQ(top.sub(bottom).value(), (TimeSpan{2 * MAX_DAYS, DAY - 1}));
    EXPECT_EQ(MJD::midpoint(a, b).value(), (MJD{60001, 75, TimeSystem::TAI}));
    EXPECT_EQ(MJD::midpoint(a, MJD{60000, 103, TimeSystem::TAI}).value(), (MJD{60000, 102, TimeSystem::TAI}));
}

// to_yydoy gives the year modulo 100, kept non-negative so year -1 is 99, with the day of year.
// as_julian_date adds 2400000.5 to the MJD, and the centuries count days from 51544.5 over 36525,
// so 88069.5 gives exactly 1.
TEST(ModifiedJulianDate, OtherScalesAndMeasures) {
    EXPECT_EQ(MJD::from_ds50(0.0, TimeSystem::UTC), (MJD{33281, 0, TimeSystem::UTC}));
    EXPECT_EQ(MJD::from_gps_seconds(0.0), (MJD{44244, 0, TimeSystem::GPS}));
    // NaN seconds give MJD 0, not GPS day zero.
    EXPECT_EQ(MJD::from_gps_seconds(std::numeric_limits<double>::quiet_NaN()), (MJD{0, 0, TimeSystem::GPS}));
    const MJD noon = MJD::from_year_doy(2024, 1.5, TimeSystem::TT);
    EXPECT_EQ(noon, (MJD{60310, 43'200'000'000'000, TimeSystem::TT}));
    EXPECT_EQ(noon.to_yydoy(), (std::pair<std::int32_t, double>{24, 1.5}));
    EXPECT_EQ(MJD::from_year_doy(-1, 1.0, TimeSystem::TT).to_yydoy().first, 99);
    EXPECT_EQ((MJD{MAX_DAYS, DAY - 1, TimeSystem::TT}).to_yydoy().first, 47);
    EXPECT_DOUBLE_EQ((MJD{51544, 43'200'000'000'000, TimeSystem::TT}).as_julian_date(), 2451545.0);
    EXPECT_DOUBLE_EQ((MJD{51544, 43'200'000'000'000, TimeSystem::TT}).as_julian_centuries_past_j2000(), 0.0);
    EXPECT_DOUBLE_EQ((MJD{88069, 43'200'000'000'000, TimeSystem::TT}).as_julian_centuries_past_j2000(), 1.0);
}

// Unix nanoseconds count from day 40587 in UTC and floor, so -1 ns is the last nanosecond of day
// 40586.
TEST(ModifiedJulianDate, UnixNanoseconds) {
    EXPECT_EQ(MJD::from_unix_nanoseconds(0), (MJD{40587, 0, TimeSystem::UTC}));
    EXPECT_EQ(MJD::from_unix_nanoseconds(-1), (MJD{40586, DAY - 1, TimeSystem::UTC}));
    EXPECT_EQ(MJD::from_unix_nanoseconds(1'700'000'000'000'000'000).to_iso(), "2023-11-14T22:13:20.000000000Z");
}

}  // namespace modified_julian_date_test
}  // namespace tarvelo::time
