/*
 * Checks the NDM epoch reader and writer, and the covariance builder that works from a lower
 * triangle. The epoch helper parses with a chosen time system. It records any failure with the
 * reader's message and returns a default date so the test keeps going. This lets day-of-year and
 * calendar spellings be compared for equality. Failure cases are matched on the full error text,
 * and writing is checked for the number of fraction digits it produces.
 */
#include <gtest/gtest.h>

#include <array>

#include "schemas/ccsds/ndm_covariance.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/ndm_values.hpp"

namespace tarvelo::schemas::ccsds {
namespace {

using time::TimeSystem;

// gtest evaluates the streamed text only when the check fails, so error() is read only for a
// failed parse.
time::ModifiedJulianDate epoch(std::string_view text, TimeSystem system = TimeSystem::UTC) {
    auto parsed = parse_ndm_epoch(text, system);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error().message();
    return parsed.value_or(time::ModifiedJulianDate{});
}

TEST(NdmEpoch, CalendarAndDayOfYearForms) {
    EXPECT_EQ(epoch("2024-001T00:00:00"), epoch("2024-01-01T00:00:00"));
    // 2024 is a leap year, so day 366 is 31 December. A trailing Z is accepted.
    EXPECT_EQ(epoch("2024-366T12:00:00Z"), epoch("2024-12-31T12:00:00"));
    // Day 366 of 2023, a 365-day year, rolls into the next year instead of failing. Day 000 is the
    // day before 1 January.
    EXPECT_EQ(epoch("2023-366T00:00:00"), epoch("2024-01-01T00:00:00"));
    EXPECT_EQ(epoch("2024-000T00:00:00"), epoch("2023-12-31T00:00:00"));
    // The day-of-year form accepts a lowercase separator, and extra trailing Zs are also accepted.
    EXPECT_EQ(epoch("2024-001t06:00:00"), epoch("2024-01-01T06:00:00"));
    EXPECT_EQ(epoch("2024-01-01T00:00:00ZZ"), epoch("2024-01-01T00:00:00"));
    EXPECT_EQ(epoch(" 2024-01-01T00:00:00.5 ", TimeSystem::TAI).time_system, TimeSystem::TAI);
    // A fraction of .5 seconds gives 500'000'000 nanoseconds.
    EXPECT_EQ(epoch("2024-01-01T00:00:00.5").nanoseconds, 500'000'000);
}

TEST(NdmEpoch, Failures) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-01-01", "invalid value 2024-01-01 for EPOCH: epoch must contain a date/time 'T' separator"},
        {"2024/01/01T00:00:00",
         "invalid value 2024/01/01T00:00:00 for EPOCH: epoch date is neither calendar (YYYY-MM-DD) nor day-of-year "
         "(YYYY-DOY)"},
        {"20X4-001T00:00:00", "invalid value 20X4-001T00:00:00 for EPOCH: day-of-year epoch has a non-integer year"},
        {"2024-T00:00:00", "invalid value 2024-T00:00:00 for EPOCH: day-of-year epoch has a non-integer day-of-year"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parse_ndm_epoch(text, TimeSystem::UTC).error().message(), message);
    // Unlike the day-of-year form above, a calendar epoch with a lowercase separator is refused,
    // as a Time error.
    const auto lower = parse_ndm_epoch("2024-01-01t00:00:00", TimeSystem::UTC);
    ASSERT_FALSE(lower);
    EXPECT_EQ(lower.error().kind, NdmError::Kind::Time);
}

TEST(NdmEpoch, Writing) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-01T12:00:00", "2024-03-01T12:00:00.000"},
        {"2024-03-01T12:00:00.123456789", "2024-03-01T12:00:00.123456789"},
        {"2024-03-01T12:00:00.1234", "2024-03-01T12:00:00.1234"},
    };
    // Fractions are written with at least three digits and otherwise with as many digits as were
    // given, up to nine.
    for (const auto& [text, written] : cases) EXPECT_EQ(format_ndm_epoch(epoch(text)), written);
    // The time system leaves no mark in the text: a TAI epoch of .12 is written as .120.
    EXPECT_EQ(format_ndm_epoch(epoch("2024-03-01T12:00:00.12", TimeSystem::TAI)), "2024-03-01T12:00:00.120");
}

TEST(NdmCovariance, LowerTriangleFillsBothHalves) {
    std::array<double, 21> values{};
    // The lower triangle is row-major. Element (r, c) with c <= r sits at index r(r+1)/2 + c and
    // holds that index plus one. For example, (3, 2) is index 6 + 2 = 8, so it holds 9. (2, 5)
    // mirrors (5, 2), index 15 + 2 = 17, so it holds 18.
    for (int k = 0; k < 21; ++k) values[k] = k + 1;
    const auto covariance = ndm_covariance_from_lower_triangle(values, elements::CovarianceType::Relative).value();
    EXPECT_EQ(covariance.matrix(1, 0), 2.0);
    EXPECT_EQ(covariance.matrix(0, 1), 2.0);
    EXPECT_EQ(covariance.matrix(3, 2), 9.0);
    EXPECT_EQ(covariance.matrix(5, 5), 21.0);
    EXPECT_EQ(covariance.matrix(2, 5), 18.0);
    // An Earth-fixed covariance is kept as the message gives it; a PEF one has no place.
    EXPECT_EQ(ndm_covariance_from_lower_triangle(values, ITRF_COVARIANCE).value().matrix, covariance.matrix);
    const auto pef = ndm_covariance_from_lower_triangle(values, static_cast<elements::CovarianceType>(2));
    // A covariance type with no mapping in this function gives an InconsistentCovariance error.
    EXPECT_EQ(pef.error().kind, NdmError::Kind::InconsistentCovariance);
}

}  // namespace
}  // namespace tarvelo::schemas::ccsds
