/*
 * Parses finals tables into a run of daily rows holding UT1-UTC, polar motion and celestial pole
 * offsets, each with its error, and looks values up at a fractional UTC MJD. Parsing checks each
 * row's date against its MJD, bounds every column and needs kept rows on consecutive days, so row
 * k holds day first_mjd + k. Whole days return a row directly; other times use four-point Lagrange
 * interpolation, with leap-second steps taken out of UT1-UTC. The 1980 and 2000 tables each load
 * lazily into their own static cell.
 */
#include "eop/finals.hpp"

#include <array>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/text_fields.hpp"
#include "eop/eop_managed_files.hpp"
#include "eop/table_cell.hpp"
#include "eop/table_file.hpp"
#include "time/calendar.hpp"

namespace tarvelo::eop {
namespace {

// UT1-UTC is stored in nanoseconds: its column scales seconds by this, and interpolate_ut1 divides
// by it to find leap-second steps in seconds.
constexpr double NS_PER_SECOND = 1e9;

using Values = std::array<double, 10>;
// Rows are converted to and from ten doubles with std::bit_cast, so the sizes must match, and the
// order of columns_of is the order of those values.
static_assert(sizeof(FinalsValues) == sizeof(Values));

// A fixed-width float column; blank reads as NaN (missing). A value must lie
// within +-limit (file unit), the bound the physics sets, so that a corrupted
// digit cannot reach the frames.
struct Column {
    std::size_t first, last;
    const char* name;
    double scale;  // file unit -> stored unit
    // The bound is in file units; parse_finals compares the scaled value against limit × scale.
    double limit;
    const char* unit;
};

// |UT1 - UTC| stays below 0.9 s by definition; polar motion is below 0.6 arcsec
// and the celestial pole offsets below 0.2 arcsec since the tables began.
std::array<Column, 10> columns_of(bool iau1980) {
    using constants::ARCSECONDS_TO_RADIANS;
    using constants::MILLIARCSECONDS_TO_RADIANS;
    // Error columns keep file units (scale 1.0) and values are converted; a PM-x of 0.1 arcsec is
    // stored as 0.1 × ARCSECONDS_TO_RADIANS and must stay below 1.0 arcsec.
    return {{
        {59, 68, "UT1-UTC", NS_PER_SECOND, 1.0, "s"},
        {69, 78, "UT1-UTC error", 1.0, 1.0, "s"},
        {19, 27, "PM-x", ARCSECONDS_TO_RADIANS, 1.0, "arcsec"},
        {28, 36, "PM-x error", 1.0, 1.0, "arcsec"},
        {38, 46, "PM-y", ARCSECONDS_TO_RADIANS, 1.0, "arcsec"},
        {47, 55, "PM-y error", 1.0, 1.0, "arcsec"},
        {98, 106, iau1980 ? "dPsi" : "dX", MILLIARCSECONDS_TO_RADIANS, 1000.0, "mas"},
        {107, 115, iau1980 ? "dPsi error" : "dX error", 1.0, 1000.0, "mas"},
        {117, 125, iau1980 ? "dEps" : "dY", MILLIARCSECONDS_TO_RADIANS, 1000.0, "mas"},
        {126, 134, iau1980 ? "dEps error" : "dY error", 1.0, 1000.0, "mas"},
    }};
}

std::expected<std::int64_t, EopError> integer_field(std::string_view line, std::size_t first, std::size_t last,
                                                    const char* name, std::size_t number) {
    const std::string_view text = text::columns(line, first, last);
    const auto value = text::number<std::int64_t>(text);
    if (!value) return std::unexpected(EopError::finals_int(name, text, number));
    return *value;
}

// The Lagrange window of a fractional MJD: the first of the four rows and their weights.
struct Window {
    std::size_t index;
    bool exact;  // a whole day inside the table: the row itself
    std::array<double, 4> weights;
};

std::expected<Window, EopError> locate(const FinalsTable& table, double mjd) {
    const std::int64_t first = table.first_mjd, last = table.last_mjd();
    const auto out_of_bounds = [&] {
        return std::unexpected(
            table.source.explain_coverage(EopError::finals_out_of_bounds(mjd, first, last), first, last));
    };
    if (!std::isfinite(mjd) || mjd < static_cast<double>(first) || mjd > static_cast<double>(last))
        return out_of_bounds();
    const double floor_day = std::floor(mjd);
    const auto day = static_cast<std::int64_t>(floor_day);
    if (floor_day == mjd) return Window{static_cast<std::size_t>(day - first), true, {}};
    // A whole day from first to last is an exact row; a fractional day needs nodes day-1 to day+2.
    // With first 100 and last 110, 100.0 is row 0, 100.5 is refused, 101.5 uses rows 0-3, 108.5
    // uses rows 7-10 and 109.5 is refused.
    if (!(first < day && day + 2 <= last))
        return std::unexpected(table.source.explain_coverage(
            EopError::finals_interpolation_out_of_bounds(mjd, first, last), first, last));
    const double t = mjd - floor_day;  // nodes at -1, 0, 1, 2
    // Cubic Lagrange weights; at t = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625, which sum
    // to 1.
    return Window{static_cast<std::size_t>(day - 1 - first),
                  false,
                  {-t * (t - 1) * (t - 2) / 6, (t + 1) * (t - 1) * (t - 2) / 2, -(t + 1) * t * (t - 2) / 2,
                   (t + 1) * t * (t - 1) / 6}};
}

// UT1 - UTC of the four nodes with the leap-second steps taken out relative to
// the node of the floor day (index 1), so the interpolated curve is that of
// UT1 - TAI shifted into the floor day's UTC.
double interpolate_ut1(const FinalsTable& table, const Window& w) {
    std::array<double, 4> v;
    for (std::size_t k = 0; k < 4; ++k) v[k] = table.rows[w.index + k].ut1_utc;
    const auto step = [](double from, double to) {
        const double jump = (to - from) / NS_PER_SECOND;
        // A day-to-day change above 0.5 s is treated as a leap second and rounded to whole
        // seconds. With v1 = -0.4 s and v2 = +0.6 s the step is 1 s, so v2 enters the sum as -0.4
        // s.
        return std::fabs(jump) > 0.5 ? std::round(jump) * NS_PER_SECOND : 0.0;
    };
    const double s0 = step(v[1], v[0]);
    const double s2 = step(v[1], v[2]);
    const double s3 = s2 + step(v[2], v[3]);
    return w.weights[0] * (v[0] - s0) + w.weights[1] * v[1] + w.weights[2] * (v[2] - s2) + w.weights[3] * (v[3] - s3);
}

// Each table has its own function-local static cell, created on the first call.
TableCell<FinalsTable>& cell_1980() {
    static TableCell<FinalsTable> instance;
    return instance;
}
TableCell<FinalsTable>& cell_2000() {
    static TableCell<FinalsTable> instance;
    return instance;
}
// The loaders pass their table's file name so parse_finals chooses that table's column labels.
auto load_1980() {
    return detail::load_table<FinalsTable>(finals_1980_file, [](std::string_view text) {
        return parse_finals(text, Finals1980::file_name);
    });
}
auto load_2000() {
    return detail::load_table<FinalsTable>(finals_2000_file, [](std::string_view text) {
        return parse_finals(text, Finals2000::file_name);
    });
}

}  // namespace

std::expected<FinalsTable, EopError> parse_finals(std::string_view text, std::string_view table_name) {
    // Only the 1980 file name selects the dPsi/dEps labels; any other name gets dX/dY.
    const auto columns = columns_of(table_name == Finals1980::file_name);
    FinalsTable table;
    std::int64_t previous_kept = 0;
    bool gap = false;  // a row without UT1 - UTC was seen after the kept ones
    auto parsed = text::for_each_line(text, [&](std::size_t number, std::string_view line)
                                                  -> std::expected<void, EopError> {
        if (text::trim(line).empty()) return {};
        const std::string_view mjd_text = text::columns(line, 8, 15);
        if (mjd_text.empty()) return std::unexpected(EopError::table_line(table_name, number, "no MJD in columns 8-15"));
        const auto mjd = text::number<double>(mjd_text);
        // The 1e9 bound keeps the later cast to int64 defined.
        if (!mjd || !std::isfinite(*mjd) || std::fabs(*mjd) > 1e9)
            return std::unexpected(EopError::finals_float("MJD", mjd_text, number));
        if (*mjd != std::floor(*mjd)) return std::unexpected(EopError::finals_fractional_mjd(number));
        const auto day = static_cast<std::int64_t>(*mjd);

        const auto year = integer_field(line, 1, 2, "year", number);
        if (!year) return std::unexpected(year.error());
        const auto month = integer_field(line, 3, 4, "month", number);
        if (!month) return std::unexpected(month.error());
        const auto day_of_month = integer_field(line, 5, 6, "day", number);
        if (!day_of_month) return std::unexpected(day_of_month.error());
        const time::CalendarDate date = time::calendar_date(day);
        // The row's two-digit year, month and day must equal the calendar date of its MJD, with
        // the year compared modulo 100.
        if (date.year % 100 != *year || date.month != *month || date.day != *day_of_month)
            return std::unexpected(EopError::table_line(
                table_name, number,
                fmt::format("the date {:02} {:02} {:02} does not match MJD {}", *year, *month, *day_of_month, day)));

        Values values;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const Column& column = columns[k];
            const std::string_view field = text::columns(line, column.first, column.last);
            const auto value = text::scaled_or_nan(field, column.scale);
            if (!value) return std::unexpected(EopError::finals_float(column.name, field, number));
            // A blank field is NaN and fails this comparison, so it passes; the bound is strict,
            // so a value equal to the limit is refused.
            if (std::fabs(*value) >= column.limit * column.scale)
                return std::unexpected(EopError::table_line(
                    table_name, number,
                    fmt::format("{} {} {} is outside +-{} {}", column.name, field, column.unit, column.limit, column.unit)));
            values[k] = *value;
        }
        // Leading rows without UT1-UTC are skipped. Once rows are kept, such a row sets gap, and
        // any later row with UT1-UTC is then an error, so the table ends at the first missing
        // value.
        if (std::isnan(values[0])) {  // no UT1 - UTC: the row is not used
            gap = !table.rows.empty();
            return {};
        }
        if (table.rows.empty()) {
            table.first_mjd = day;
        } else if (gap || day != previous_kept + 1) {
            return std::unexpected(EopError::table_line(
                table_name, number, fmt::format("MJD {} does not follow MJD {}", day, previous_kept)));
        }
        previous_kept = day;
        table.rows.push_back(std::bit_cast<FinalsValues>(values));
        return {};
    });
    if (!parsed) return std::unexpected(parsed.error());
    if (table.rows.empty()) return std::unexpected(EopError::table_line(table_name, 1, "no row holds UT1-UTC"));
    return table;
}

std::expected<FinalsValues, EopError> FinalsTable::at_mjd(bool with_errors, double utc_mjd) const {
    const auto window = locate(*this, utc_mjd);
    if (!window) return std::unexpected(window.error());
    Values result;
    if (window->exact) {
        result = std::bit_cast<Values>(rows[window->index]);
    } else {
        // Column 0 is replaced by interpolate_ut1, so the loop starts at 1 and interpolates the
        // other values and all error columns.
        result.fill(0.0);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto node = std::bit_cast<Values>(rows[window->index + k]);
            for (std::size_t c = 1; c < result.size(); ++c) result[c] += window->weights[k] * node[c];
        }
        result[0] = interpolate_ut1(*this, *window);
    }
    // Odd indices are the error columns; without errors they are zeroed, on exact rows as well.
    if (!with_errors)
        for (std::size_t c = 1; c < result.size(); c += 2) result[c] = 0.0;
    return std::bit_cast<FinalsValues>(result);
}

std::expected<double, EopError> FinalsTable::ut1_minus_utc(double utc_mjd) const {
    const auto window = locate(*this, utc_mjd);
    if (!window) return std::unexpected(window.error());
    if (window->exact) return rows[window->index].ut1_utc;
    return interpolate_ut1(*this, *window);
}

std::expected<std::shared_ptr<const FinalsTable>, EopError> Finals1980::get_or_load() {
    return cell_1980().get_or_load(load_1980);
}
std::expected<const FinalsTable*, EopError> Finals1980::table() { return cell_1980().pointer(load_1980); }

// cache.table is filled on first use and reused afterwards; this path always leaves out the error
// columns.
std::expected<FinalsValues, EopError> Finals1980::at_mjd_cached(FinalsCache& cache, double utc_mjd) {
    if (!cache.table) {
        const auto loaded = table();
        if (!loaded) return std::unexpected(loaded.error());
        cache.table = *loaded;
    }
    return cache.table->at_mjd(false, utc_mjd);
}

std::expected<std::shared_ptr<const FinalsTable>, EopError> Finals2000::get_or_load() {
    return cell_2000().get_or_load(load_2000);
}
std::expected<const FinalsTable*, EopError> Finals2000::table() { return cell_2000().pointer(load_2000); }

}  // namespace tarvelo::eop
