#include <erfa.h>
#include <gtest/gtest.h>

#include "time/calendar.hpp"

namespace tarvelo::time {
namespace {

// ERFA's proleptic Gregorian calendar routines are the oracle over their whole
// range (from JD 0), before the Gregorian reform included.
TEST(Calendar, DateOfDayAgreesWithErfa) {
    for (std::int64_t mjd = -2'400'000; mjd <= 2'000'000; mjd += 997) {
        int year, month, day;
        double fraction;
        ASSERT_EQ(eraJd2cal(2400000.5, static_cast<double>(mjd), &year, &month, &day, &fraction), 0);
        const CalendarDate date = calendar_date(mjd);
        ASSERT_EQ(date.year, year) << mjd;
        ASSERT_EQ(date.month, month) << mjd;
        ASSERT_EQ(date.day, day) << mjd;
        EXPECT_EQ(mjd_of_date(year, month, day), mjd);
    }
}

TEST(Calendar, YearStartsAndSaturation) {
    EXPECT_EQ(calendar_year_start_mjd(2024), 60310);
    EXPECT_EQ(calendar_year_start_mjd(1858), mjd_of_date(1858, 1, 1));
    EXPECT_EQ(calendar_year_start_mjd(2017), 57754);
    // The calendar of the day bound exceeds 32-bit years and saturates.
    EXPECT_EQ(calendar_date(106'751'991'167'300).year, 2147483647);
    EXPECT_EQ(calendar_date(-106'751'991'167'300).year, -2147483648);
}

TEST(Calendar, MonthLengths) {
    EXPECT_EQ(days_in_month(2024, 2), 29);
    EXPECT_EQ(days_in_month(1900, 2), 28);
    EXPECT_EQ(days_in_month(2000, 2), 29);
    EXPECT_EQ(days_in_month(2023, 4), 30);
}

}  // namespace
}  // namespace tarvelo::time
