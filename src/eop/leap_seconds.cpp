/*
 * Parses tai-utc.dat rows into a table of TAI - UTC spans and converts between UTC and TAI epochs
 * held as a whole MJD day plus nanoseconds of that day. parse_leap_seconds reads each row's four
 * fields and requires ascending start days. tai_minus_utc picks the row whose start day is at or
 * before the UTC day and evaluates that row's offset. utc_from_tai picks the row by its start
 * expressed in TAI and subtracts the offset. The process-wide table is loaded once through a
 * TableCell, from either the data directory's copy or the built-in copy.
 */
#include "eop/leap_seconds.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/text_fields.hpp"
#include "data/data_file_error.hpp"
#include "eop/eop_managed_files.hpp"
#include "eop/embedded_leap_seconds.hpp"
#include "eop/table_cell.hpp"
#include "eop/table_file.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::eop {
namespace {

// Nanoseconds per day; shifted uses it to carry nanoseconds into whole days.
constexpr std::int64_t DAY_NS = 86'400'000'000'000;

// The blank-delimited token after `marker`, or nothing when the marker is absent.
std::optional<std::string_view> token_after(std::string_view line, std::string_view marker) {
    const auto at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + marker.size());
    const auto first = rest.find_first_not_of(' ');
    // The marker is present but nothing follows it, so this is an empty token rather than nothing.
    if (first == std::string_view::npos) return std::string_view{};
    rest = rest.substr(first);
    // The token stops at a blank or a closing parenthesis, so the text after "(MJD -" in "(MJD -
    // 41317.) X" yields "41317.".
    return rest.substr(0, rest.find_first_of(" )"));
}

// Reads the number after `marker` on one row. A missing marker is an error that names the marker;
// an unparsable or non-finite number is an error that names `name` and the raw token.
std::expected<double, EopError> field(std::string_view line, std::size_t number, std::string_view marker,
                                      std::string_view name) {
    const auto token = token_after(line, marker);
    if (!token) return std::unexpected(EopError::table_line("tai-utc.dat", number, "no '" + std::string(marker) + "' field"));
    std::string_view value = *token;
    if (value.ends_with('S')) value.remove_suffix(1);  // "0.0011232S": the unit runs into the number
    const auto parsed = text::number<double>(value);
    if (!parsed || !std::isfinite(*parsed))
        return std::unexpected(EopError::leap_second_float(name, *token, number));
    return *parsed;
}

// Linear TAI - UTC in seconds at a fractional UTC MJD. For example, base 4.21317, reference 39126
// and rate 0.002592 at MJD 39136 give 4.21317 + 10 x 0.002592 = 4.23909 s.
double offset_seconds(const LeapSecondRow& row, double mjd) {
    return row.base_seconds + (mjd - row.reference_mjd) * row.rate_seconds_per_day;
}

// A constant row skips the fractional-day arithmetic, so its whole-second offset rounds exactly. A
// drifting row is evaluated at days + nanoseconds / 8.64e13, where 8.64e13 is DAY_NS as a double.
std::int64_t offset_nanoseconds(const LeapSecondRow& row, std::int64_t days, std::int64_t nanoseconds) {
    if (row.rate_seconds_per_day == 0.0) return std::llround(row.base_seconds * 1e9);
    const double mjd = static_cast<double>(days) + static_cast<double>(nanoseconds) / 8.64e13;
    return std::llround(offset_seconds(row, mjd) * 1e9);
}

// Adds `by` and renormalizes so that nanoseconds lies in [0, DAY_NS), borrowing or carrying whole
// days. For example, (100, 5e9) shifted by -10e9 becomes (99, DAY_NS - 5e9).
LeapSecondTable::Epoch shifted(std::int64_t days, std::int64_t nanoseconds, std::int64_t by) {
    std::int64_t n = nanoseconds + by;
    while (n < 0) {
        n += DAY_NS;
        --days;
    }
    while (n >= DAY_NS) {
        n -= DAY_NS;
        ++days;
    }
    return {days, n};
}

// A fractional MJD, used here only to build the out-of-bounds error messages.
double as_mjd(std::int64_t days, std::int64_t nanoseconds) {
    return static_cast<double>(days) + static_cast<double>(nanoseconds) / 8.64e13;
}

// A function-local static, created on first use and shared by get_or_load and table.
TableCell<LeapSecondTable>& cell() {
    static TableCell<LeapSecondTable> instance;
    return instance;
}

// The first ten characters of the ISO string, that is the calendar date of the UTC midnight, for
// the log lines.
std::string step_date(std::int64_t mjd) {
    return time::ModifiedJulianDate::from_parts(mjd, 0, time::TimeSystem::UTC).to_iso().substr(0, 10);
}

// The table of the data directory's copy; the built-in copy when the directory has none and none
// can be downloaded, or when the directory's copy ends before the built-in one (a table without
// the latest leap second would misplace every UTC epoch after it). A copy that does not parse is
// an error to fix, not a reason to fall back. Each load says which copy it took.
std::expected<std::shared_ptr<const LeapSecondTable>, EopError> load() {
    // The built-in copy is parsed on every load, even when the directory's copy wins, because its
    // last step date is the yardstick. If it fails to parse, that error is returned.
    auto built_in = parse_leap_seconds(embedded_leap_seconds_text());
    if (!built_in) return std::unexpected(std::move(built_in.error()));
    // back() is valid because a successful parse never has zero rows.
    const std::int64_t built_in_last = built_in->rows.back().start_mjd;
    auto file = detail::read_managed_file(leap_seconds_file);
    if (file) {
        auto table = parse_leap_seconds(file->text);
        if (!table) {
            table.error().text += data::unusable_file_advice(leap_seconds_file.name, file->path);
            return std::unexpected(std::move(table.error()));
        }
        // The copy is recorded as soon as it parses, even when the comparison below then prefers
        // the built-in copy.
        detail::record_loaded(leap_seconds_file.name, file->path);
        const std::int64_t last = table->rows.back().start_mjd;
        // When both copies end on the same step, the directory's copy is used.
        if (last >= built_in_last) {
            TARVELO_INFO("tarvelo::eop", "leap seconds from {} (TAI-UTC steps to {})", file->path,
                         step_date(last));
            return std::make_shared<const LeapSecondTable>(std::move(*table));
        }
        TARVELO_INFO("tarvelo::eop",
                     "leap seconds from the built-in copy of tai-utc.dat (TAI-UTC steps to {}): the copy at {} "
                     "ends at {}, before it",
                     step_date(built_in_last), file->path, step_date(last));
    } else {
        TARVELO_INFO("tarvelo::eop", "leap seconds from the built-in copy of tai-utc.dat (TAI-UTC steps to {}): {}",
                     step_date(built_in_last), file.error().message());
    }
    return std::make_shared<const LeapSecondTable>(std::move(*built_in));
}

}  // namespace

// Blank lines are skipped, and every other line must carry all four fields. JD becomes MJD by
// subtracting 2400000.5; for example, JD 2441317.5 gives MJD 41317.
std::expected<LeapSecondTable, EopError> parse_leap_seconds(std::string_view text) {
    LeapSecondTable table;
    auto parsed = text::for_each_line(text, [&](std::size_t number, std::string_view line)
                                                  -> std::expected<void, EopError> {
        if (text::trim(line).empty()) return {};
        const auto jd = field(line, number, "=JD", "JD");
        if (!jd) return std::unexpected(jd.error());
        const auto base = field(line, number, "TAI-UTC=", "TAI-UTC");
        if (!base) return std::unexpected(base.error());
        const auto reference = field(line, number, "(MJD -", "MJD");
        if (!reference) return std::unexpected(reference.error());
        const auto rate = field(line, number, " X ", "rate");
        if (!rate) return std::unexpected(rate.error());
        const double start = *jd - 2400000.5;
        // The 1e9-day bound keeps the int64 cast below within range.
        if (start != std::floor(start) || std::fabs(start) > 1e9)
            return std::unexpected(EopError::table_line("tai-utc.dat", number, "the start date is not a whole day"));
        // TAI - UTC has grown from 1.4 s (1961) by whole seconds; the 1960s drift rates were below 0.003 s/day.
        if (*base < 0.0 || *base >= 1000.0 || std::fabs(*rate) >= 0.01)
            return std::unexpected(EopError::table_line(
                "tai-utc.dat", number, fmt::format("TAI-UTC {} s at rate {} s/day is outside 0..1000 s, +-0.01 s/day",
                                                   *base, *rate)));
        const auto start_mjd = static_cast<std::int64_t>(start);
        // The order must be strictly ascending, so a repeated start date fails as well.
        if (!table.rows.empty() && start_mjd <= table.rows.back().start_mjd)
            return std::unexpected(
                EopError::table_line("tai-utc.dat", number, "the rows are not in ascending date order"));
        table.rows.push_back({start_mjd, *base, *reference, *rate});
        return {};
    });
    if (!parsed) return std::unexpected(parsed.error());
    // Rejecting empty text keeps rows non-empty, which load's back() and the lookups' front() rely
    // on.
    if (table.rows.empty()) return std::unexpected(EopError::leap_seconds_not_loaded());
    return table;
}

std::expected<std::int64_t, EopError> LeapSecondTable::tai_minus_utc(std::int64_t days,
                                                                     std::int64_t nanoseconds) const {
    // Finds the first row starting after the UTC day; the row before it covers that day. With rows
    // at 41317 and 41499, day 41400 lands on 41499, so 41317 is used. Only the day decides the
    // row; the nanoseconds matter only to a drifting rate.
    const auto after = std::upper_bound(rows.begin(), rows.end(), days,
                                        [](std::int64_t d, const LeapSecondRow& row) { return d < row.start_mjd; });
    if (after == rows.begin())
        return std::unexpected(EopError::leap_seconds_out_of_bounds(as_mjd(days, nanoseconds),
                                                                    static_cast<double>(rows.front().start_mjd)));
    return offset_nanoseconds(*(after - 1), days, nanoseconds);
}

std::expected<LeapSecondTable::Epoch, EopError> LeapSecondTable::utc_from_tai(std::int64_t days,
                                                                             std::int64_t nanoseconds) const {
    // A row's span starts, in TAI, at its UTC midnight plus its own offset.
    const auto starts_after = [&](const LeapSecondRow& row) {
        // The row's offset at its own UTC midnight; adding it gives the instant in TAI at which
        // the row takes effect.
        const std::int64_t start_ns = offset_nanoseconds(row, row.start_mjd, 0);
        const Epoch start = shifted(row.start_mjd, 0, start_ns);
        return start.days > days || (start.days == days && start.nanoseconds > nanoseconds);
    };
    // partition_point relies on these TAI starts ascending in the same order as start_mjd.
    const auto after = std::partition_point(rows.begin(), rows.end(),
                                            [&](const LeapSecondRow& row) { return !starts_after(row); });
    if (after == rows.begin())
        return std::unexpected(EopError::leap_seconds_out_of_bounds(as_mjd(days, nanoseconds),
                                                                    static_cast<double>(rows.front().start_mjd)));
    const LeapSecondRow& row = *(after - 1);
    // First estimate: the offset is evaluated at the TAI epoch as though it were UTC, which is
    // exact for a constant row.
    Epoch utc = shifted(days, nanoseconds, -offset_nanoseconds(row, days, nanoseconds));
    if (row.rate_seconds_per_day != 0.0)  // the drifting offset is a function of UTC: refine once
        utc = shifted(days, nanoseconds, -offset_nanoseconds(row, utc.days, utc.nanoseconds));
    // This handles an instant inside a leap second. With a 36 s old row and a 37 s new one, TAI
    // midnight + 36.5 s still selects the old row, whose offset puts UTC 0.5 s into the new day;
    // the result is clamped to the old day's last nanosecond.
    if (after != rows.end() && utc.days >= after->start_mjd) utc = {after->start_mjd - 1, DAY_NS - 1};
    return utc;
}

// Both entry points use the same cell and loader, so whichever is called first performs the load.
std::expected<std::shared_ptr<const LeapSecondTable>, EopError> LeapSeconds::get_or_load() {
    return cell().get_or_load(load);
}

std::expected<const LeapSecondTable*, EopError> LeapSeconds::table() { return cell().pointer(load); }

}  // namespace tarvelo::eop
