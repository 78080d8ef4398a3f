#include <cmath>
#include <cstdio>
#include <fstream>

#include <erfa.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/data_dir.hpp"
#include "eop/time_conversion.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::time {
namespace {

using MJD = ModifiedJulianDate;
constexpr std::int64_t DAY = NANOSECONDS_PER_DAY;

// Every test of this program reads the fixture tables.
const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

// Known answers from astropy and pyerfa (tests/data/eop/make_expected.py).
const nlohmann::json& expected() {
    static const nlohmann::json cases = [] {
        std::ifstream in(test::fixture("eop/expected_time.json"));
        return nlohmann::json::parse(in);
    }();
    return cases;
}

MJD iso(const std::string& text) {
    const auto parsed = MJD::from_iso(text);
    if (!parsed) throw std::runtime_error(parsed.error().message());
    return *parsed;
}

MJD converted(const MJD& epoch, TimeSystem target) {
    const auto result = epoch.to_system(target);
    if (!result) throw std::runtime_error(result.error().message());
    return *result;
}

TEST(TimeConversion, UtcTaiTtGpsMatchAstropyExactly) {
    ASSERT_GE(expected().at("utc").size(), 4u);
    for (const auto& c : expected().at("utc")) {
        const MJD utc = iso(c["utc"]);
        const MJD tai = iso(c["tai"]), tt = iso(c["tt"]), gps = iso(c["gps"]);
        EXPECT_EQ(converted(utc, TimeSystem::TAI), tai) << c["utc"];
        EXPECT_EQ(converted(utc, TimeSystem::TT), tt) << c["utc"];
        EXPECT_EQ(converted(utc, TimeSystem::GPS), gps) << c["utc"];
        // And back, by every route.
        EXPECT_EQ(converted(tai, TimeSystem::UTC), utc) << c["tai"];
        EXPECT_EQ(converted(tt, TimeSystem::UTC), utc) << c["tt"];
        EXPECT_EQ(converted(gps, TimeSystem::UTC), utc) << c["gps"];
        EXPECT_EQ(converted(tt, TimeSystem::GPS), gps) << c["tt"];
    }
}

TEST(TimeConversion, LeapSecondDays) {
    // 1972-01-01 starts whole-second offsets; 2017-01-01 raises TAI-UTC to 37 s.
    EXPECT_EQ(converted(iso("1972-01-01T00:00:00Z"), TimeSystem::TAI), iso("1972-01-01T00:00:10 TAI"));
    const MJD last_before = iso("2016-12-31T23:59:59.999999999Z");
    const MJD first_after = iso("2017-01-01T00:00:00Z");
    const TimeSpan across = converted(first_after, TimeSystem::TAI).sub(converted(last_before, TimeSystem::TAI)).value();
    EXPECT_EQ(across, (TimeSpan{0, 1'000'000'001}));  // the leap second lies between them
    // The same span measured in UTC is one nanosecond, and across systems the leap second shows.
    EXPECT_EQ(first_after.sub(last_before).value(), (TimeSpan{0, 1}));
    EXPECT_EQ(converted(first_after, TimeSystem::TAI).sub(last_before).value(), (TimeSpan{0, 1'000'000'001}));

    // TAI instants inside the leap second (UTC 23:59:60.x) hold at the last UTC nanosecond of the
    // day: UTC never runs backwards while TAI advances.
    MJD previous = converted(iso("2017-01-01T00:00:35 TAI"), TimeSystem::UTC);
    for (std::int64_t step_ms = 0; step_ms <= 2500; step_ms += 250) {
        const MJD utc = converted(iso("2017-01-01T00:00:35 TAI").add_nanoseconds(step_ms * 1'000'000), TimeSystem::UTC);
        EXPECT_GE(utc, previous);
        previous = utc;
    }
    EXPECT_EQ(converted(iso("2017-01-01T00:00:36.5 TAI"), TimeSystem::UTC), (MJD{57753, DAY - 1, TimeSystem::UTC}));
    EXPECT_EQ(converted(iso("2017-01-01T00:00:37 TAI"), TimeSystem::UTC), first_after);
}

TEST(TimeConversion, ElapsedTimeCountsTheLeapSecond) {
    struct Case {
        const char* later;
        const char* earlier;
        TimeSpan elapsed;
    };
    const Case cases[] = {
        {"2017-01-01T12:00:00Z", "2016-12-31T12:00:00Z", {1, 1'000'000'000}},   // 86401 s
        {"2017-01-01T12:00:37 TAI", "2016-12-31T12:00:00Z", {1, 1'000'000'000}},
        {"2017-01-01T12:00:00Z", "2016-12-31T12:00:36 TAI", {1, 1'000'000'000}},
        {"2017-01-01T00:00:00Z", "2016-12-31T23:59:59.999999999Z", {0, 1'000'000'001}},
        {"2016-12-31T12:00:00Z", "2017-01-01T12:00:00Z", {-2, DAY - 1'000'000'000}},  // -86401 s
        {"2016-12-30T12:00:00Z", "2016-12-29T12:00:00Z", {1, 0}},              // no leap second between
        {"2017-01-01T12:00:00 TT", "2016-12-31T12:00:00 TT", {1, 0}},          // uniform systems as sub
    };
    for (const auto& c : cases) EXPECT_EQ(eop::elapsed(iso(c.later), iso(c.earlier)).value(), c.elapsed) << c.later;
    // A UT1 epoch is read in TAI too: the elapsed time is that of the two instants.
    const MJD ut1 = converted(iso("2017-01-01T12:00:00Z"), TimeSystem::UT1);
    EXPECT_NEAR(eop::elapsed(ut1, iso("2016-12-31T12:00:00Z")).value().in_seconds(), 86401.0, 1e-6);
}

// TT read from a TDB epoch by ERFA's series, the oracle for elapsed time between TDB epochs.
MJD erfa_tt_of_tdb(const MJD& tdb) {
    const double fraction = static_cast<double>(tdb.nanoseconds) / 8.64e13;
    const double dtdb = eraDtdb(2400000.5 + static_cast<double>(tdb.days), fraction, fraction, 0.0, 0.0, 0.0);
    return MJD::from_parts(tdb.days, tdb.nanoseconds - std::llround(dtdb * 1e9), TimeSystem::TT);
}

TEST(TimeConversion, ElapsedTimeOfTdbEpochsIsSiSeconds) {
    // TDB runs up to 1.7 ms ahead of TT and back within a year: a TDB field difference is not
    // elapsed time (0.3 ms over ten days here, a metre at GEO speed).
    struct Case {
        const char* later;
        const char* earlier;
    };
    const Case cases[] = {
        {"2024-01-11T00:00:00 TDB", "2024-01-01T00:00:00 TDB"},
        {"2024-07-01T00:00:00 TDB", "2024-01-01T00:00:00 TDB"},
        {"2024-04-01T02:00:00 TDB", "2024-04-01T00:00:00 TDB"},
        {"2024-01-01T00:00:00 TDB", "2024-07-01T00:00:00 TDB"},
        {"2024-07-01T00:00:00 TDB", "2024-01-01T00:00:00 TT"},
        {"2024-07-01T00:00:00 TT", "2024-01-01T00:00:00 TDB"},
    };
    for (const auto& c : cases) {
        const MJD later = iso(c.later), earlier = iso(c.earlier);
        const auto tt = [](const MJD& e) { return e.time_system == TimeSystem::TDB ? erfa_tt_of_tdb(e) : e; };
        const double expected = tt(later).sub(tt(earlier)).value().in_seconds();
        EXPECT_NEAR(eop::elapsed(later, earlier).value().in_seconds(), expected, 3e-9) << c.later << " - " << c.earlier;
    }
}

TEST(TimeConversion, AdvancedLandsOnTheInstantItNames) {
    struct Case {
        const char* start;
        double seconds;
        const char* expected;  // astropy: Time(start) + seconds
    };
    const Case cases[] = {
        {"2016-12-31T23:50:00Z", 1501.0, "2017-01-01T00:15:00Z"},
        {"2017-01-01T00:15:00Z", -1501.0, "2016-12-31T23:50:00Z"},
        {"2015-06-30T12:00:00Z", 86401.0, "2015-07-01T12:00:00Z"},
        {"2016-12-30T12:00:00Z", 86400.0, "2016-12-31T12:00:00Z"},
        // Inside the leap second a UTC epoch holds at the day's last nanosecond.
        {"2016-12-31T23:59:59Z", 1.5, "2016-12-31T23:59:59.999999999Z"},
        {"2016-12-31T23:50:00 TAI", 1501.0, "2017-01-01T00:15:01 TAI"},
        {"2016-12-31T23:50:00 GPS", 1501.0, "2017-01-01T00:15:01 GPS"},
        // Before the first leap-second row UTC has no leap seconds: its fields move.
        {"1950-01-01T00:00:00Z", 86400.0, "1950-01-02T00:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eop::advanced(iso(c.start), TimeSpan::from_seconds(c.seconds)).value(), iso(c.expected)) << c.start;
    // The counterpart of elapsed, in every system (UT1 within the finals fixture, TDB by its series).
    for (const char* text : {"2016-12-31T23:50:00Z", "2016-12-31T23:50:00 TDB", "2016-12-31T23:50:00 TT"}) {
        for (const TimeSystem system : {TimeSystem::UT1, TimeSystem::TDB, TimeSystem::UTC}) {
            const MJD start = converted(iso(text), system);
            const MJD end = eop::advanced(start, TimeSpan::from_seconds(1501.0)).value();
            EXPECT_EQ(end.time_system, system);
            EXPECT_NEAR(eop::elapsed(end, start).value().in_seconds(), 1501.0, 3e-9) << text;
        }
    }
}

TEST(TimeConversion, UtcCalendarNamesTheLeapSecond) {
    struct Case {
        const char* tai;  // astropy: Time(utc_text, scale="utc").tai
        const char* utc_text;
    };
    const Case cases[] = {
        {"2017-01-01T00:00:36.5 TAI", "2016-12-31T23:59:60.500000000"},
        {"2017-01-01T00:00:36 TAI", "2016-12-31T23:59:60.000000000"},
        {"2017-01-01T00:00:36.999999999 TAI", "2016-12-31T23:59:60.999999999"},
        {"2015-07-01T00:00:35.25 TAI", "2015-06-30T23:59:60.250000000"},
        {"1972-07-01T00:00:10 TAI", "1972-06-30T23:59:60.000000000"},
        {"2017-01-01T00:00:35.999999999 TAI", "2016-12-31T23:59:59.999999999"},
        {"2017-01-01T00:00:37 TAI", "2017-01-01T00:00:00.000000000"},
    };
    const auto text = [](const CalendarComponents& f) {
        char out[40];
        std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%09lld", f.year, f.month, f.day,
                      static_cast<long long>(f.hour), static_cast<long long>(f.minute),
                      static_cast<long long>(f.second), static_cast<long long>(f.nanosecond));
        return std::string(out);
    };
    for (const auto& c : cases) {
        const MJD tai = iso(c.tai);
        const auto fields = eop::utc_calendar(tai);
        ASSERT_TRUE(fields) << c.tai;
        EXPECT_EQ(text(*fields), c.utc_text) << c.tai;
        // And back: second 60 is the instant in TAI, any other second a UTC epoch of the same instant.
        const MJD back = eop::from_utc_calendar(*fields).value();
        EXPECT_EQ(converted(back, TimeSystem::TAI), tai) << c.utc_text;
        EXPECT_EQ(back.time_system, fields->second == 60 ? TimeSystem::TAI : TimeSystem::UTC) << c.utc_text;
    }
    // Second 60 of a day that ends without a leap second names no instant.
    const auto refused = eop::from_utc_calendar({2016, 12, 30, 23, 59, 60, 500'000'000});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid ISO 8601 format: 2016-12-30T23:59:60.500000000 names second 60, but no leap second ends that "
              "UTC day");
}

TEST(TimeConversion, Ut1MatchesCubicFitsOfTheFixture) {
    ASSERT_GE(expected().at("ut1").size(), 4u);
    for (const auto& c : expected().at("ut1")) {
        const MJD utc = iso(c["utc"]);
        const MJD ut1 = converted(utc, TimeSystem::UT1);
        EXPECT_EQ(ut1.time_system, TimeSystem::UT1);
        const std::int64_t offset = ut1.sub(utc.to_system(TimeSystem::UT1).value()).value().nanoseconds;
        EXPECT_EQ(offset, 0);
        // UT1 - UTC as the raw field difference.
        const TimeSpan raw = MJD{ut1.days, ut1.nanoseconds, TimeSystem::UTC}.sub(utc).value();
        const std::int64_t dut1 = raw.days * DAY + raw.nanoseconds;
        EXPECT_NEAR(static_cast<double>(dut1), c["ut1_minus_utc_ns"].get<double>(), 1.0) << c["utc"];
        // UT1 -> UTC inverts the lookup to the nanosecond.
        EXPECT_EQ(converted(ut1, TimeSystem::UTC), utc) << c["utc"];
        // UT1 through TT and back.
        EXPECT_EQ(converted(converted(ut1, TimeSystem::TT), TimeSystem::UT1), ut1) << c["utc"];
    }
}

TEST(TimeConversion, TdbMatchesErfa) {
    ASSERT_GE(expected().at("tdb").size(), 4u);
    for (const auto& c : expected().at("tdb")) {
        const MJD tt = iso(c["tt"]);
        const MJD tdb = converted(tt, TimeSystem::TDB);
        EXPECT_EQ(tdb, iso(c["astropy_tdb"])) << c["tt"];
        EXPECT_EQ(tdb, MJD::from_parts(tt.days, tt.nanoseconds + c["tdb_minus_tt_ns"].get<std::int64_t>(),
                                       TimeSystem::TDB));
        const MJD back = converted(tdb, TimeSystem::TT);
        EXPECT_LE(std::fabs(back.sub(tt).value().in_seconds()), 1.5e-9) << c["tt"];
        EXPECT_EQ(converted(tdb, TimeSystem::GPS), converted(converted(tdb, TimeSystem::TAI), TimeSystem::GPS));
    }
}

TEST(TimeConversion, FailuresAreReturnedNeverThrown) {
    // Before the leap-second table: conversion and mixed-system subtraction report the table's error.
    const MJD early_tai = iso("1950-01-01T00:00:00 TAI");
    const auto utc = early_tai.to_system(TimeSystem::UTC);
    ASSERT_FALSE(utc);
    EXPECT_EQ(utc.error().message(), "Stale or limited leap seconds data cannot support 33282. Minimum MJD is 37300.");
    const auto span = iso("1950-01-02T00:00:00Z").sub(early_tai);
    ASSERT_FALSE(span);
    EXPECT_EQ(span.error().kind, eop::EopError::Kind::LeapSecondsOutOfBounds);
    EXPECT_FALSE(MJD::midpoint(iso("1950-01-02T00:00:00Z"), early_tai));
    // Outside the finals fixture (MJD 57700 .. 57800) UT1 is unavailable; TT needs no UT1.
    const auto ut1 = iso("2020-01-01T12:00:00Z").to_system(TimeSystem::UT1);
    ASSERT_FALSE(ut1);
    EXPECT_TRUE(ut1.error().message().starts_with(
        "Stale or limited finals data cannot support 58849.5. MJD must be between 57700 and 57800. finals.2000 at "))
        << ut1.error().message();
    EXPECT_TRUE(iso("2020-01-01T12:00:00Z").to_system(TimeSystem::TT));
    EXPECT_FALSE(iso("2020-01-01T12:00:00 UT1").to_system(TimeSystem::TAI));
    // Saturated epochs convert without overflow.
    EXPECT_TRUE((MJD{MAX_DAYS, DAY - 1, TimeSystem::TT}).to_system(TimeSystem::GPS));
    EXPECT_TRUE((MJD{-MAX_DAYS, 0, TimeSystem::GPS}).to_system(TimeSystem::TDB));
}

TEST(TimeConversion, SameInstantInTwoSystems) {
    const MJD utc = iso("2017-01-15T08:00:00Z");
    const MJD tai = converted(utc, TimeSystem::TAI);
    EXPECT_NE(utc, tai);
    EXPECT_EQ(tai.sub(utc).value(), (TimeSpan{0, 0}));
    EXPECT_EQ(utc.sub(tai).value(), (TimeSpan{0, 0}));
    EXPECT_EQ(converted(utc, TimeSystem::UTC), utc);
}

TEST(TimeConversion, GreenwichMeanSiderealAngleMatchesErfa) {
    for (const char* text : {"2016-11-20T00:00:00Z", "2017-01-01T18:30:00 TAI", "2017-02-10T23:59:59 TT"}) {
        const MJD epoch = iso(text);
        const MJD ut1 = converted(epoch, TimeSystem::UT1);
        const double expected = eraGmst82(2400000.5 + static_cast<double>(ut1.days),
                                          static_cast<double>(ut1.nanoseconds) / 8.64e13);
        const double angle = epoch.greenwich_mean_sidereal_angle().value();
        EXPECT_NEAR(angle, expected, 5e-9) << text;  // the Julian-date sum rounds to ~40 us
        EXPECT_GE(angle, 0.0);
        EXPECT_LT(angle, 2.0 * 3.141592653589793);
    }
    EXPECT_FALSE(iso("2020-01-01T00:00:00Z").greenwich_mean_sidereal_angle());
}

TEST(TimeConversion, DayOfYearAndLocalSolarTime) {
    const auto result = iso("2017-02-01T06:00:00 TAI").doy_and_local_solar_time(-90.0);
    ASSERT_TRUE(result);
    // 2017-02-01T05:59:23 UTC: day 32 of the year.
    EXPECT_NEAR(result->first, 32.0 + (6.0 * 3600.0 - 37.0) / 86400.0, 1e-12);
    EXPECT_NEAR(result->second, 24.0 - 6.0 + (6.0 * 3600.0 - 37.0) / 3600.0, 1e-9);
    EXPECT_FALSE(iso("1950-01-01T00:00:00 TAI").doy_and_local_solar_time(0.0));
    const auto west = iso("2017-02-01T01:00:00Z").doy_and_local_solar_time(-30.0);
    EXPECT_NEAR(west->second, 23.0, 1e-12);
}

}  // namespace
}  // namespace tarvelo::time
