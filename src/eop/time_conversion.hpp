#pragma once
// Conversions of epochs between time systems, which need the leap-second and
// finals tables. The ModifiedJulianDate methods of the same names call these.
#include <expected>

#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::eop {

// The same instant in `target` (see ModifiedJulianDate::to_system).
[[nodiscard]] std::expected<time::ModifiedJulianDate, EopError> to_system(const time::ModifiedJulianDate& epoch,
                                                                          time::TimeSystem target);

// lhs - rhs after converting rhs into lhs's time system.
[[nodiscard]] std::expected<time::TimeSpan, EopError> sub(const time::ModifiedJulianDate& lhs,
                                                          const time::ModifiedJulianDate& rhs);

// The time elapsed from rhs to lhs in SI seconds: as sub, but epochs in UTC, UT1 or TDB are first
// read in TAI, since their day and second fields skip leap seconds, follow the Earth's rotation or
// count coordinate seconds. Physical durations between two epochs take this; grids written in one
// system take sub. Two epochs of one system keep their field difference where the tables cannot
// place them and the fields are all there is to know (UT1, UTC before the first leap-second
// row); a UTC pair without the leap-second table fails with the table's error, since a leap
// second may lie between them.
[[nodiscard]] std::expected<time::TimeSpan, EopError> elapsed(const time::ModifiedJulianDate& lhs,
                                                              const time::ModifiedJulianDate& rhs);

// elapsed(later, earlier) in seconds: the one reading of a physical interval between two epochs.
// (A span between clock readings, such as the step of a grid written in one time system, is
// clock_reading_seconds.)
[[nodiscard]] std::expected<double, EopError> elapsed_seconds(const time::ModifiedJulianDate& later,
                                                              const time::ModifiedJulianDate& earlier);

// later - earlier in seconds as the difference of their clock readings, earlier first written in
// later's time system (sub): leap seconds are not counted. For calendar spans, such as grid steps
// and positions on a grid, and for theories that run on clock readings; never for elapsed time.
[[nodiscard]] std::expected<double, EopError> clock_reading_seconds(const time::ModifiedJulianDate& later,
                                                                    const time::ModifiedJulianDate& earlier);

// The instant `span` of elapsed time (SI seconds) after `epoch`, written in epoch's time system:
// the counterpart of elapsed, so elapsed(advanced(e, s), e) == s. An epoch in UTC, UT1 or TDB
// moves in TAI and comes back, so 2016-12-31T23:50:00Z + 1501 s is 2017-01-01T00:15:00Z (the
// leap second lies between); an instant inside a leap second is written 23:59:59.999999999.
// Fails as elapsed does where the tables cannot place the epoch.
[[nodiscard]] std::expected<time::ModifiedJulianDate, EopError> advanced(const time::ModifiedJulianDate& epoch,
                                                                         const time::TimeSpan& span);

// As advanced, but an instant that lies inside a leap second comes back in TAI, since a UTC epoch
// can only hold it at 23:59:59.999999999: for a result that reports where a motion ends, not for
// an epoch compared by its fields with others of the caller's time system.
[[nodiscard]] std::expected<time::ModifiedJulianDate, EopError> advanced_instant(const time::ModifiedJulianDate& epoch,
                                                                                 const time::TimeSpan& span);

// The instant of UTC calendar fields. Second 60 (23:59:60.f) names a leap second, which a UTC
// epoch cannot hold: that instant comes back in TAI, and second 60 of a day that ends without a
// leap second fails. Other fields as ModifiedJulianDate::from_calendar_components in UTC.
[[nodiscard]] std::expected<time::ModifiedJulianDate, EopError> from_utc_calendar(
    const time::CalendarComponents& fields);

// The UTC epoch of an instant and where the instant lies in a leap second: inside one the UTC
// epoch holds at the day's last nanosecond, and `into_leap_second` is the time since the leap
// second began (ns, 0 outside one).
struct UtcReading {
    time::ModifiedJulianDate utc;
    std::int64_t into_leap_second = 0;
    bool inside_leap_second = false;
};
[[nodiscard]] std::expected<UtcReading, EopError> utc_reading(const time::ModifiedJulianDate& instant);

// The calendar fields of an instant read in UTC, an instant inside a leap second as 23:59:60.f
// (where the UTC epoch itself holds at 23:59:59.999999999).
[[nodiscard]] std::expected<time::CalendarComponents, EopError> utc_calendar(const time::ModifiedJulianDate& instant);

// a + half of (b - a) in seconds, rounded to the nanosecond; a's time system.
[[nodiscard]] std::expected<time::ModifiedJulianDate, EopError> midpoint(const time::ModifiedJulianDate& a,
                                                                         const time::ModifiedJulianDate& b);

}  // namespace tarvelo::eop
