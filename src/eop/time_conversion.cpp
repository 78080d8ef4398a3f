#include "eop/time_conversion.hpp"

#include <cmath>

#include <erfa.h>

#include "eop/finals.hpp"
#include "eop/leap_seconds.hpp"
#include "time/int128.hpp"

namespace tarvelo::eop {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using Result = std::expected<ModifiedJulianDate, EopError>;

constexpr std::int64_t TT_MINUS_TAI_NS = 32'184'000'000;
constexpr std::int64_t TAI_MINUS_GPS_NS = 19'000'000'000;
constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

ModifiedJulianDate relabelled(const ModifiedJulianDate& epoch, std::int64_t shift_ns, TimeSystem system) {
    ModifiedJulianDate moved = epoch.add_nanoseconds(shift_ns);
    moved.time_system = system;
    return moved;
}

// TDB - TT [ns] at the geocentre (the observer terms of the series vanish there).
std::int64_t tdb_minus_tt(const ModifiedJulianDate& epoch) {
    const double fraction = static_cast<double>(epoch.nanoseconds) / 8.64e13;
    const double seconds = eraDtdb(2400000.5 + static_cast<double>(epoch.days), fraction, fraction, 0.0, 0.0, 0.0);
    return std::llround(seconds * 1e9);
}

Result utc_to_tai(const ModifiedJulianDate& utc) {
    const auto table = LeapSeconds::table();
    if (!table) return std::unexpected(table.error());
    const auto offset = (*table)->tai_minus_utc(utc.days, utc.nanoseconds);
    if (!offset) return std::unexpected(offset.error());
    return relabelled(utc, *offset, TimeSystem::TAI);
}

Result tai_to_utc(const ModifiedJulianDate& tai) {
    const auto table = LeapSeconds::table();
    if (!table) return std::unexpected(table.error());
    const auto utc = (*table)->utc_from_tai(tai.days, tai.nanoseconds);
    if (!utc) return std::unexpected(utc.error());
    return ModifiedJulianDate::from_parts(utc->days, utc->nanoseconds, TimeSystem::UTC);
}

// The UTC epoch as a fractional MJD that stays inside its own day: the last nanoseconds of a day
// would otherwise round to the next midnight and read that day's UT1 - UTC, a second off when a
// leap second lies between.
double utc_mjd_within_day(const ModifiedJulianDate& utc) {
    const double mjd = utc.as_float();
    const auto next_day = static_cast<double>(utc.days + 1);
    return mjd < next_day ? mjd : std::nextafter(next_day, 0.0);
}

Result utc_to_ut1(const ModifiedJulianDate& utc) {
    const auto table = Finals2000::table();
    if (!table) return std::unexpected(table.error());
    const auto dut1 = (*table)->ut1_minus_utc(utc_mjd_within_day(utc));
    if (!dut1) return std::unexpected(dut1.error());
    return relabelled(utc, std::llround(*dut1), TimeSystem::UT1);
}

// UT1 - TAI [ns] at a TAI instant: UT1 - UTC less TAI - UTC, both at the instant's UTC reading.
// The difference has no step at a leap second, where both terms jump by the same second; an
// instant inside one, whose UTC reading holds at the day's last nanosecond, gets the value at
// the end of that day, so UT1 runs on through the leap second as the Earth does.
std::expected<std::int64_t, EopError> ut1_minus_tai(const ModifiedJulianDate& tai) {
    const auto leaps = LeapSeconds::table();
    if (!leaps) return std::unexpected(leaps.error());
    const auto utc = (*leaps)->utc_from_tai(tai.days, tai.nanoseconds);
    if (!utc) return std::unexpected(utc.error());
    const auto offset = (*leaps)->tai_minus_utc(utc->days, utc->nanoseconds);
    if (!offset) return std::unexpected(offset.error());
    const auto finals = Finals2000::table();
    if (!finals) return std::unexpected(finals.error());
    const auto dut1 = (*finals)->ut1_minus_utc(
        utc_mjd_within_day(ModifiedJulianDate{utc->days, utc->nanoseconds, TimeSystem::UTC}));
    if (!dut1) return std::unexpected(dut1.error());
    return std::llround(*dut1) - *offset;
}

// The TAI instant of a UT1 epoch: UT1 - TAI changes by milliseconds a day, so two passes from
// the instant the UT1 fields name in UTC settle it to the nanosecond.
Result ut1_to_tai(const ModifiedJulianDate& ut1) {
    auto tai = utc_to_tai(relabelled(ut1, 0, TimeSystem::UTC));
    for (int pass = 0; tai && pass < 2; ++pass) {
        const auto shift = ut1_minus_tai(*tai);
        if (!shift) return std::unexpected(shift.error());
        tai = relabelled(ut1, -*shift, TimeSystem::TAI);
    }
    return tai;
}

// The table-free systems, to and from TAI.
ModifiedJulianDate to_tai(const ModifiedJulianDate& epoch) {
    switch (epoch.time_system) {
        case TimeSystem::TT: return relabelled(epoch, -TT_MINUS_TAI_NS, TimeSystem::TAI);
        case TimeSystem::GPS: return relabelled(epoch, TAI_MINUS_GPS_NS, TimeSystem::TAI);
        case TimeSystem::TDB: {
            // TDB - TT changes by under a nanosecond per second: one evaluation at TDB suffices.
            const ModifiedJulianDate tt = relabelled(epoch, -tdb_minus_tt(epoch), TimeSystem::TT);
            return to_tai(tt);
        }
        default: return epoch;
    }
}

ModifiedJulianDate from_tai(const ModifiedJulianDate& tai, TimeSystem target) {
    switch (target) {
        case TimeSystem::TT: return relabelled(tai, TT_MINUS_TAI_NS, TimeSystem::TT);
        case TimeSystem::GPS: return relabelled(tai, -TAI_MINUS_GPS_NS, TimeSystem::GPS);
        case TimeSystem::TDB: {
            const ModifiedJulianDate tt = from_tai(tai, TimeSystem::TT);
            return relabelled(tt, tdb_minus_tt(tt), TimeSystem::TDB);
        }
        default: return tai;
    }
}

// The error of a UTC label 23:59:60.f (`label` holds 23:59:59.f) on a day that ends without a leap second.
EopError not_a_leap_second(const ModifiedJulianDate& label) {
    const std::string iso = label.to_iso();
    return {EopError::Kind::InvalidIso8601,
            "Invalid ISO 8601 format: " + iso.substr(0, 17) + "60" + iso.substr(19, 10) +
                " names second 60, but no leap second ends that UTC day"};
}

// TAI, TT and GPS differ by constants, so their fields count SI seconds as they stand.
bool atomic_scale(TimeSystem s) { return s == TimeSystem::TAI || s == TimeSystem::TT || s == TimeSystem::GPS; }

// Whether two epochs of `system` that cannot be placed in TAI are still related by their fields:
// UTC epochs before the leap-second table's first row (no leap second exists there), and UT1
// epochs, whose fields drift from elapsed time by milliseconds a day. Without the leap-second
// table a UTC span may hold a leap second, so its error stands.
bool fields_suffice(TimeSystem system, const EopError& error) {
    return system == TimeSystem::UT1 || error.kind == EopError::Kind::LeapSecondsOutOfBounds;
}

}  // namespace

Result to_system(const ModifiedJulianDate& epoch, TimeSystem target) {
    if (epoch.time_system == target) return epoch;
    // UT1 is linked to the atomic scales through UT1 - TAI, which is continuous: through UTC an
    // instant inside a leap second would take the UTC reading held at the day's last nanosecond.
    if (epoch.time_system == TimeSystem::UT1) {
        const auto tai = ut1_to_tai(epoch);
        if (!tai) return tai;
        return to_system(*tai, target);
    }
    if (target == TimeSystem::UT1) {
        if (epoch.time_system == TimeSystem::UTC) return utc_to_ut1(epoch);
        const ModifiedJulianDate tai = to_tai(epoch);
        const auto shift = ut1_minus_tai(tai);
        if (!shift) return std::unexpected(shift.error());
        return relabelled(tai, *shift, TimeSystem::UT1);
    }
    if (epoch.time_system == TimeSystem::UTC) {
        const auto tai = utc_to_tai(epoch);
        if (!tai) return tai;
        return from_tai(*tai, target);
    }
    const ModifiedJulianDate tai = to_tai(epoch);
    if (target == TimeSystem::UTC) return tai_to_utc(tai);
    return from_tai(tai, target);
}

std::expected<TimeSpan, EopError> sub(const ModifiedJulianDate& lhs, const ModifiedJulianDate& rhs) {
    using time::detail::floor_div;
    using time::detail::floor_mod;
    using time::detail::i128;
    const auto other = to_system(rhs, lhs.time_system);
    if (!other) return std::unexpected(other.error());
    const i128 d = static_cast<i128>(lhs.nanoseconds) - other->nanoseconds;
    const i128 whole = static_cast<i128>(lhs.days) - other->days + floor_div(d, time::NANOSECONDS_PER_DAY);
    return TimeSpan{time::detail::saturate_i64(whole),
                    static_cast<std::int64_t>(floor_mod(d, time::NANOSECONDS_PER_DAY))};
}

std::expected<TimeSpan, EopError> elapsed(const ModifiedJulianDate& lhs, const ModifiedJulianDate& rhs) {
    // UTC skips leap seconds, UT1 follows the Earth's rotation and a TDB second is a coordinate
    // second (TDB runs up to 1.7 ms ahead of TT and back within a year): those are read in TAI.
    if (atomic_scale(lhs.time_system) && atomic_scale(rhs.time_system)) return sub(lhs, rhs);
    const auto later = to_system(lhs, TimeSystem::TAI);
    const auto earlier = later ? to_system(rhs, TimeSystem::TAI) : later;
    if (!earlier && lhs.time_system == rhs.time_system && fields_suffice(lhs.time_system, earlier.error()))
        return sub(lhs, rhs);
    if (!earlier) return std::unexpected(earlier.error());
    return sub(*later, *earlier);
}

std::expected<double, EopError> elapsed_seconds(const ModifiedJulianDate& later, const ModifiedJulianDate& earlier) {
    const auto span = elapsed(later, earlier);
    if (!span) return std::unexpected(span.error());
    return span->in_seconds();
}

std::expected<double, EopError> clock_reading_seconds(const ModifiedJulianDate& later,
                                                      const ModifiedJulianDate& earlier) {
    const auto span = sub(later, earlier);
    if (!span) return std::unexpected(span.error());
    return span->in_seconds();
}

Result advanced(const ModifiedJulianDate& epoch, const TimeSpan& span) {
    if (atomic_scale(epoch.time_system) || (span.days == 0 && span.nanoseconds == 0)) return epoch.add_span(span);
    const auto tai = to_system(epoch, TimeSystem::TAI);
    const auto moved = tai ? to_system(tai->add_span(span), epoch.time_system) : tai;
    if (!moved && fields_suffice(epoch.time_system, moved.error())) return epoch.add_span(span);
    return moved;
}

Result advanced_instant(const ModifiedJulianDate& epoch, const TimeSpan& span) {
    auto moved = advanced(epoch, span);
    if (!moved || moved->time_system != TimeSystem::UTC || moved->nanoseconds != time::NANOSECONDS_PER_DAY - 1)
        return moved;
    const auto tai = to_system(epoch, TimeSystem::TAI);
    if (!tai) return moved;  // before the table's first row: no leap second to fall inside
    const ModifiedJulianDate instant = tai->add_span(span);
    const auto reading = utc_reading(instant);
    if (!reading) return std::unexpected(reading.error());
    return reading->inside_leap_second ? instant : *moved;
}

Result from_utc_calendar(const time::CalendarComponents& fields) {
    if (fields.second != 60) return ModifiedJulianDate::from_calendar_components(fields, TimeSystem::UTC);
    time::CalendarComponents last = fields;
    last.second = 59;
    const ModifiedJulianDate label = ModifiedJulianDate::from_calendar_components(last, TimeSystem::UTC);
    const auto tai = to_system(label, TimeSystem::TAI);
    if (!tai) return tai;
    const ModifiedJulianDate instant = tai->add_nanoseconds(NANOSECONDS_PER_SECOND);
    const auto back = to_system(instant, TimeSystem::UTC);
    if (!back) return back;
    // Through a leap second the UTC reading holds at the last nanosecond of the day it ends.
    if (back->days != label.days || back->nanoseconds != time::NANOSECONDS_PER_DAY - 1)
        return std::unexpected(not_a_leap_second(label));
    return instant;
}

std::expected<UtcReading, EopError> utc_reading(const ModifiedJulianDate& instant) {
    const auto utc = to_system(instant, TimeSystem::UTC);
    if (!utc) return std::unexpected(utc.error());
    if (instant.time_system == TimeSystem::UTC || utc->nanoseconds != time::NANOSECONDS_PER_DAY - 1)
        return UtcReading{*utc, 0};
    // The day's last UTC nanosecond stands for the whole leap second that may follow it: the
    // instant's distance from the start of that day's second 59 tells where it lies.
    const auto tai = to_system(instant, TimeSystem::TAI);
    const auto second_59 = to_system(
        ModifiedJulianDate{utc->days, time::NANOSECONDS_PER_DAY - NANOSECONDS_PER_SECOND, TimeSystem::UTC},
        TimeSystem::TAI);
    if (!tai || !second_59) return std::unexpected(!tai ? tai.error() : second_59.error());
    const TimeSpan from_59 = *sub(*tai, *second_59);
    const std::int64_t into_60 = from_59.days * time::NANOSECONDS_PER_DAY + from_59.nanoseconds - NANOSECONDS_PER_SECOND;
    return UtcReading{*utc, into_60 > 0 ? into_60 : 0, into_60 >= 0};
}

std::expected<time::CalendarComponents, EopError> utc_calendar(const ModifiedJulianDate& instant) {
    const auto reading = utc_reading(instant);
    if (!reading) return std::unexpected(reading.error());
    time::CalendarComponents fields = reading->utc.to_calendar_components();
    if (reading->inside_leap_second) {
        fields.second = 60;
        fields.nanosecond = reading->into_leap_second;
    }
    return fields;
}

Result midpoint(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    const auto span = sub(b, a);
    if (!span) return std::unexpected(span.error());
    return a.add_span(TimeSpan::from_seconds(0.5 * span->in_seconds()));
}

}  // namespace tarvelo::eop

// The epoch's methods that need the tables.
namespace tarvelo::time {

std::expected<ModifiedJulianDate, EopError> ModifiedJulianDate::to_system(TimeSystem target) const {
    return eop::to_system(*this, target);
}

std::expected<TimeSpan, EopError> ModifiedJulianDate::sub(const ModifiedJulianDate& rhs) const {
    return eop::sub(*this, rhs);
}

std::expected<ModifiedJulianDate, EopError> ModifiedJulianDate::midpoint(const ModifiedJulianDate& a,
                                                                         const ModifiedJulianDate& b) {
    return eop::midpoint(a, b);
}

}  // namespace tarvelo::time
