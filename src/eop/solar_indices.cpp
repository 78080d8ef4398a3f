/*
 * Parses two daily whitespace-separated tables: solar flux indices, with eight values per day, and
 * DTC corrections, with 24 hourly values per day. It also finds the row of the day that holds a
 * UTC MJD. Both parsers share token splitting, year-and-day-of-year dates, range checks and the
 * strictly ascending append, and both lookups share row_of. Each table has its own lazily loaded
 * TableCell; the SolarFlux and Dtc statics fetch through that cell and delegate to the table's
 * at_mjd.
 */
#include "eop/solar_indices.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "common/text_fields.hpp"
#include "eop/eop_managed_files.hpp"
#include "eop/table_cell.hpp"
#include "eop/table_file.hpp"
#include "time/calendar.hpp"

namespace tarvelo::eop {
namespace {

// Splits on runs of text::BLANKS. Leading or trailing blanks produce no empty tokens, and an
// all-blank line produces none.
std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        const auto first = line.find_first_not_of(text::BLANKS);
        if (first == std::string_view::npos) return out;
        line.remove_prefix(first);
        const auto end = line.find_first_of(text::BLANKS);
        out.push_back(line.substr(0, end));
        if (end == std::string_view::npos) return out;
        line.remove_prefix(end);
    }
}

// Reads "YYYY DDD" into an MJD day number.
std::expected<std::int64_t, EopError> day_of(std::string_view table, std::size_t number, std::string_view year_text,
                                             std::string_view doy_text) {
    const auto year = text::number<std::int32_t>(year_text);
    const auto doy = text::number<std::int32_t>(doy_text);
    if (!year || !doy || *doy < 1 || *doy > 366)
        return std::unexpected(
            EopError::table_line(table, number, fmt::format("no year and day of year in '{} {}'", year_text, doy_text)));
    // Day 1 maps to the year's first MJD, and day 32 maps to 31 days later.
    return time::calendar_year_start_mjd(*year) + *doy - 1;
}

// Appends a day's row, requiring ascending days.
template <typename Table, typename Values>
std::expected<void, EopError> append(Table& table, std::string_view name, std::size_t number, std::int64_t day,
                                     const Values& values) {
    // A repeated or earlier day fails, so rows stay strictly ascending, as row_of's lower_bound
    // needs; gaps between days are allowed.
    if (!table.rows.empty() && day <= table.rows.back().mjd)
        return std::unexpected(EopError::table_line(
            name, number, fmt::format("MJD {} does not follow MJD {}", day, table.rows.back().mjd)));
    table.rows.push_back({day, values});
    return {};
}

// The solar indices are fluxes in sfu (none has passed 1000), the DTC values
// temperature corrections in K (below 600 since 1997).
constexpr double SOLAR_FLUX_MAX = 2000.0, DTC_MAX = 1000.0;

// A value of 0..max.
std::expected<double, EopError> value_of(std::string_view table, std::size_t number, std::string_view label,
                                         std::string_view text, double max) {
    const auto value = text::number<double>(text);
    if (!value || !std::isfinite(*value))
        return std::unexpected(EopError::table_line(table, number, fmt::format("{} '{}' is not a number", label, text)));
    // A negative value, or one above `max` (2000 sfu for the fluxes, 1000 K for DTC), fails with
    // the raw text.
    if (*value < 0.0 || *value > max)
        return std::unexpected(EopError::table_line(table, number, fmt::format("{} {} is outside 0..{}", label, text, max)));
    return *value;
}

// The row of the day that holds `mjd`; a day outside the table or missing from it fails, naming
// the file, the days it covers and the fix.
template <typename Values>
std::expected<const Values*, EopError> row_of(const DailyRows<Values>& table, std::string_view name, double mjd) {
    // front() and back() assume a non-empty table, which both parsers guarantee.
    const std::int64_t first = table.rows.front().mjd, last = table.rows.back().mjd;
    const auto out_of_bounds = [&] {
        return std::unexpected(
            table.source.explain_coverage(EopError::solar_indices_out_of_bounds(name, mjd, first, last), first, last));
    };
    // Covers the half-open span [first, last + 1), so all of the last day counts and NaN fails.
    // With first 60000 and last 60010, 60010.99 passes and 60011.0 fails.
    if (!std::isfinite(mjd) || mjd < static_cast<double>(first) || mjd >= static_cast<double>(last + 1))
        return out_of_bounds();
    const auto day = static_cast<std::int64_t>(std::floor(mjd));
    const auto at = std::lower_bound(table.rows.begin(), table.rows.end(), day,
                                     [](const auto& row, std::int64_t d) { return row.mjd < d; });
    // Because mjd < last + 1, lower_bound cannot run past the end. A day missing from a gap lands
    // on a later row and fails here.
    if (at->mjd != day) return out_of_bounds();
    return &at->values;
}

TableCell<SolarFluxTable>& flux_cell() {
    static TableCell<SolarFluxTable> instance;
    return instance;
}
TableCell<DtcTable>& dtc_cell() {
    static TableCell<DtcTable> instance;
    return instance;
}
auto load_flux() { return detail::load_table<SolarFluxTable>(solar_flux_file, parse_solar_flux); }
auto load_dtc() { return detail::load_table<DtcTable>(dtc_file, parse_dtc); }

}  // namespace

std::expected<SolarFluxTable, EopError> parse_solar_flux(std::string_view text) {
    // These labels are in column order for fields 3 to 10 and name the values in error messages.
    static constexpr const char* labels[] = {"F10", "F81c", "S10", "S81c", "M10", "M81c", "Y10", "Y81c"};
    const std::string_view name = SolarFlux::file_name;
    SolarFluxTable table;
    auto parsed = text::for_each_line(text, [&](std::size_t number, std::string_view line)
                                                  -> std::expected<void, EopError> {
        const std::string_view content = text::trim(line);
        if (content.empty() || content.starts_with('#')) return {};
        const auto fields = tokens(content);
        // YYYY DDD JulianDay F10 F81c S10 S81c M10 M81c Y10 Y81c Ssrc
        if (fields.size() < 11)
            return std::unexpected(EopError::table_line(name, number, "expected 12 fields"));
        const auto day = day_of(name, number, fields[0], fields[1]);
        if (!day) return std::unexpected(day.error());
        std::array<double, 8> values;
        for (std::size_t k = 0; k < values.size(); ++k) {
            const auto value = value_of(name, number, labels[k], fields[3 + k], SOLAR_FLUX_MAX);
            if (!value) return std::unexpected(value.error());
            values[k] = *value;
        }
        return append(table, name, number, *day,
                      SolarFluxValues{values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                                      values[7]});
    });
    if (!parsed) return std::unexpected(parsed.error());
    if (table.rows.empty()) return std::unexpected(EopError::table_line(name, 1, "no daily rows"));
    return table;
}

std::expected<DtcTable, EopError> parse_dtc(std::string_view text) {
    const std::string_view name = Dtc::file_name;
    DtcTable table;
    auto parsed = text::for_each_line(text, [&](std::size_t number, std::string_view line)
                                                  -> std::expected<void, EopError> {
        const std::string_view content = text::trim(line);
        if (content.empty() || content.starts_with('#')) return {};
        const auto fields = tokens(content);
        // DTC YYYY DDD followed by 24 hourly values
        if (fields.size() != 27 || fields[0] != "DTC")
            return std::unexpected(EopError::table_line(name, number, "expected 'DTC YYYY DDD' and 24 hourly values"));
        const auto day = day_of(name, number, fields[1], fields[2]);
        if (!day) return std::unexpected(day.error());
        std::array<double, 24> hours;
        for (std::size_t h = 0; h < hours.size(); ++h) {
            // The values are labelled "hour 0" through "hour 23".
            const auto value = value_of(name, number, fmt::format("hour {}", h), fields[3 + h], DTC_MAX);
            if (!value) return std::unexpected(value.error());
            hours[h] = *value;
        }
        return append(table, name, number, *day, hours);
    });
    if (!parsed) return std::unexpected(parsed.error());
    if (table.rows.empty()) return std::unexpected(EopError::table_line(name, 1, "no daily rows"));
    return table;
}

std::expected<SolarFluxValues, EopError> SolarFluxTable::at_mjd(double utc_mjd) const {
    const auto row = row_of(*this, SolarFlux::file_name, utc_mjd);
    if (!row) return std::unexpected(row.error());
    return **row;
}

std::expected<double, EopError> DtcTable::at_mjd(double utc_mjd) const {
    const auto row = row_of(*this, Dtc::file_name, utc_mjd);
    if (!row) return std::unexpected(row.error());
    // The hour is the floor of the day fraction x 24; for example, 60000.53 gives 12.72, so hour
    // 12.
    const auto hour = static_cast<std::size_t>(std::floor((utc_mjd - std::floor(utc_mjd)) * 24.0));
    // The clamp keeps the index at most 23 in case the product rounds up to 24.
    return (**row)[std::min<std::size_t>(hour, 23)];
}

std::expected<std::shared_ptr<const SolarFluxTable>, EopError> SolarFlux::get_or_load() {
    return flux_cell().get_or_load(load_flux);
}
std::expected<SolarFluxValues, EopError> SolarFlux::at_mjd(double utc_mjd) {
    // The table is fetched through the cell, so the first lookup loads it; a load failure is
    // returned in place of values.
    const auto table = flux_cell().pointer(load_flux);
    if (!table) return std::unexpected(table.error());
    return (*table)->at_mjd(utc_mjd);
}

std::expected<std::shared_ptr<const DtcTable>, EopError> Dtc::get_or_load() { return dtc_cell().get_or_load(load_dtc); }
std::expected<double, EopError> Dtc::at_mjd(double utc_mjd) {
    const auto table = dtc_cell().pointer(load_dtc);
    if (!table) return std::unexpected(table.error());
    return (*table)->at_mjd(utc_mjd);
}

}  // namespace tarvelo::eop
