/*
 * Parses the space-weather CSV into a table of daily rows and answers lookups by UTC MJD,
 * interpolating between rows and naming the file's coverage when a lookup falls outside it.
 * parse_space_weather finds its columns by header name, checks every value against a range and
 * stores the twelve values as one array, which bit_cast turns into SpaceWeatherValues. The
 * SpaceWeather entry points all share one cell that holds the process-wide table. The first of
 * them to be called loads, parses and publishes the table, and later calls only read it.
 */
#include "eop/space_weather.hpp"

#include <algorithm>
#include <bit>
#include <optional>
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

// The largest step between a row and the next daily row across which at_mjd still interpolates; a
// wider gap makes the lookup fail as out of bounds.
constexpr std::int64_t MAX_GAP_DAYS = 7;
// From the last daily prediction to the first monthly row, or between two monthly rows.
constexpr std::int64_t MAX_MONTHLY_GAP_DAYS = 62;

// The columns taken, in SpaceWeatherValues order, with their file scale and the
// largest value the index can take (file units; every one is at least 0): Ap is
// published on 0..400, Kp on 0..9 in eight 3-hour values (the file holds the sum
// x 10), and F10.7 has not passed 1000 sfu even on flare days.
struct Wanted {
    const char* name;
    double scale;
    double max;
};
constexpr double AP_MAX = 400.0, FLUX_MAX = 2000.0;
// Entry k fills double k of SpaceWeatherValues, so this order must match that struct's field
// order. Each max is in file units and is scaled before the range check: KP_SUM allows 720, which
// is 72 after scaling by 0.1.
constexpr std::array<Wanted, 12> WANTED{{{"AP_AVG", 1.0, AP_MAX},
                                         {"AP1", 1.0, AP_MAX},
                                         {"AP2", 1.0, AP_MAX},
                                         {"AP3", 1.0, AP_MAX},
                                         {"AP4", 1.0, AP_MAX},
                                         {"AP5", 1.0, AP_MAX},
                                         {"AP6", 1.0, AP_MAX},
                                         {"AP7", 1.0, AP_MAX},
                                         {"AP8", 1.0, AP_MAX},
                                         {"F10.7_ADJ", 1.0, FLUX_MAX},
                                         {"F10.7_ADJ_CENTER81", 1.0, FLUX_MAX},
                                         {"KP_SUM", 0.1, 720.0}}};

using WeatherValues = std::array<double, 12>;
// The bit_casts between the two types need equal sizes, so SpaceWeatherValues must stay twelve
// doubles with no other members.
static_assert(sizeof(SpaceWeatherValues) == sizeof(WeatherValues));

std::vector<std::string_view> split_csv(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const auto end = line.find(',', start);
        // When no comma is left, substr(start, npos) takes the rest of the line, so a trailing
        // comma yields a final empty field and an empty line yields one empty field.
        fields.push_back(text::trim(line.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

// "YYYY-MM-DD" as an MJD day number.
std::optional<std::int64_t> date_mjd(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = text::number<std::int32_t>(text.substr(0, 4));
    const auto month = text::number<std::int32_t>(text.substr(5, 2));
    const auto day = text::number<std::int32_t>(text.substr(8, 2));
    // The day is checked against its month, so a 30th of February is rejected instead of rolling
    // into March.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
        *day > time::days_in_month(*year, *month))
        return std::nullopt;
    return time::mjd_of_date(*year, *month, *day);
}

std::string iso_date(std::int64_t mjd) {
    const time::CalendarDate date = time::calendar_date(mjd);
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// A function-local static, so the cell is built once even when several threads reach it first
// together.
TableCell<SpaceWeatherTable>& weather_cell() {
    static TableCell<SpaceWeatherTable> instance;
    return instance;
}
// Uses the default NextLoad retry, so each call that needs a missing file tries the download
// again.
auto load_space_weather() { return detail::load_table<SpaceWeatherTable>(space_weather_file, parse_space_weather); }

}  // namespace

std::expected<SpaceWeatherTable, EopError> parse_space_weather(std::string_view text) {
    SpaceWeatherTable table;
    std::vector<std::size_t> index;  // file column of each wanted value; empty until the header
    std::size_t date_column = 0, field_count = 0;
    // When the column is missing, no row is marked monthly, so at_mjd applies the 7-day limit to
    // every gap.
    std::optional<std::size_t> type_column;  // absent from cut copies: every row daily
    auto parsed = text::for_each_line(text, [&](std::size_t number, std::string_view line)
                                                  -> std::expected<void, EopError> {
        if (text::trim(line).empty()) return {};
        const auto fields = split_csv(line);
        // The first non-blank line is the header. After it, index holds one entry for each WANTED
        // column, so it is never empty again.
        if (index.empty()) {  // the header
            const auto find = [&](std::string_view name) {
                return std::find(fields.begin(), fields.end(), name) - fields.begin();
            };
            date_column = static_cast<std::size_t>(find("DATE"));
            if (date_column == fields.size())
                return std::unexpected(EopError::table_line(SpaceWeather::file_name, number, "no DATE column"));
            for (const Wanted& wanted : WANTED) {
                const auto at = static_cast<std::size_t>(find(wanted.name));
                if (at == fields.size())
                    return std::unexpected(EopError::table_line(SpaceWeather::file_name, number,
                                                                std::string("no ") + wanted.name + " column"));
                index.push_back(at);
            }
            if (const auto at = static_cast<std::size_t>(find("F10.7_DATA_TYPE")); at != fields.size())
                type_column = at;
            field_count = fields.size();
            return {};
        }
        // Rows shorter than the header are rejected, so fields[index[k]] stays in range. Longer
        // rows are accepted.
        if (fields.size() < field_count) return std::unexpected(EopError::space_weather_csv_line(number));
        const auto day = date_mjd(fields[date_column]);
        if (!day) return std::unexpected(EopError::space_weather_date(fields[date_column], number));
        // Duplicate or descending days are rejected, which keeps the upper_bound search in at_mjd
        // valid.
        if (!table.rows.empty() && *day <= table.rows.back().mjd)
            return std::unexpected(EopError::table_line(SpaceWeather::file_name, number,
                                                        "the rows are not in ascending date order"));
        WeatherValues values;
        for (std::size_t k = 0; k < WANTED.size(); ++k) {
            const std::string_view field = fields[index[k]];
            const auto value = text::scaled_or_nan(field, WANTED[k].scale);
            if (!value) return std::unexpected(EopError::space_weather_float(WANTED[k].name, field, number));
            // A blank field reads as NaN. Both comparisons are false for NaN, so blanks pass this
            // check and are stored as missing values.
            if (*value < 0.0 || *value > WANTED[k].max * WANTED[k].scale)
                return std::unexpected(EopError::table_line(
                    SpaceWeather::file_name, number,
                    fmt::format("{} {} is outside 0..{}", WANTED[k].name, field, WANTED[k].max)));
            values[k] = *value;
        }
        table.rows.push_back({*day, std::bit_cast<SpaceWeatherValues>(values),
                              type_column && fields[*type_column] == "PRM"});
        return {};
    });
    if (!parsed) return std::unexpected(parsed.error());
    if (table.rows.empty())
        return std::unexpected(EopError::table_line(SpaceWeather::file_name, 1, "no daily rows"));
    return table;
}

double SpaceWeatherValues::ap_for_utc_hour(double utc_hour) const {
    // fmod keeps the sign of its argument, so -1.5 h gives -1.5, which becomes 22.5, bin 7, ap[7];
    // 26 h gives 2, bin 0.
    double h = std::fmod(utc_hour, 24.0);
    if (h < 0.0) h += 24.0;
    const double bin = std::floor(h / 3.0);
    if (!(bin > 0.0)) return ap[0];  // NaN and negative zero included
    // A tiny negative hour plus 24 can round to 24.0, giving bin 8; the cap keeps the index at 7.
    return ap[std::min<std::size_t>(static_cast<std::size_t>(std::min(bin, 7.0)), 7)];
}

std::expected<SpaceWeatherValues, EopError> SpaceWeatherTable::at_mjd(double utc_mjd) const {
    const auto out_of_bounds = [&] {
        const std::int64_t first = rows.front().mjd, last = rows.back().mjd;
        return std::unexpected(
            source.explain_coverage(EopError::space_weather_out_of_bounds(utc_mjd, first, last), first, last));
    };
    // Only the last row's midnight is accepted, so any later time on that day fails, since no next
    // row exists to interpolate towards.
    if (!std::isfinite(utc_mjd) || utc_mjd < static_cast<double>(rows.front().mjd) ||
        utc_mjd > static_cast<double>(rows.back().mjd))
        return out_of_bounds();
    const auto day = static_cast<std::int64_t>(std::floor(utc_mjd));
    const auto after = std::upper_bound(rows.begin(), rows.end(), day,
                                        [](std::int64_t d, const SpaceWeatherRow& row) { return d < row.mjd; });
    // Since day is at least the first row's day, upper_bound returns at least begin()+1.
    const SpaceWeatherRow& row = *(after - 1);  // exists: utc_mjd >= the first day
    if (utc_mjd == static_cast<double>(row.mjd)) return row.values;
    // The allowed gap depends on whether the next row is monthly. Across a daily row at 100 and a
    // monthly row at 130, 115 is allowed; the same gap to a daily row fails.
    if (after == rows.end() || after->mjd - row.mjd > (after->monthly ? MAX_MONTHLY_GAP_DAYS : MAX_GAP_DAYS))
        return out_of_bounds();
    // Example: rows at 100 and 103 with utc_mjd 101.5 give a fraction of 0.5. A NaN on either side
    // stays NaN in the result, so blank Ap is still reported as missing.
    const double fraction = std::clamp((utc_mjd - static_cast<double>(row.mjd)) /
                                           static_cast<double>(after->mjd - row.mjd), 0.0, 1.0);
    const auto a = std::bit_cast<WeatherValues>(row.values), b = std::bit_cast<WeatherValues>(after->values);
    WeatherValues result;
    for (std::size_t k = 0; k < result.size(); ++k) result[k] = a[k] + fraction * (b[k] - a[k]);
    return std::bit_cast<SpaceWeatherValues>(result);
}

EopError SpaceWeatherTable::missing_value(std::string_view column, std::int64_t day) const {
    const auto given = [&](const SpaceWeatherRow& row) {
        return column.starts_with("F10.7") ? std::isfinite(row.values.f107) && std::isfinite(row.values.f107_centred81)
                                           : std::isfinite(row.values.ap_avg);
    };
    const auto first = std::find_if(rows.begin(), rows.end(), given);
    const auto last = std::find_if(rows.rbegin(), rows.rend(), given);
    // A table parsed from text has an empty source, so the default file name stands in and no path
    // is shown.
    const std::string file = source.name.empty() ? std::string(SpaceWeather::file_name) : source.name;
    const std::string where = source.path.empty() ? file : fmt::format("{} at {}", file, source.path);
    std::string text = fmt::format("Space weather data has no {} for {} (MJD {}): ", column, iso_date(day), day);
    if (first == rows.end()) {
        text += fmt::format("{} gives it for no day.", where);
    } else {
        text += fmt::format("{} gives it from {} to {}", where, iso_date(first->mjd), iso_date(last->mjd));
        // The extra clause is added only when rows follow the last day that gives the column.
        text += last->mjd < rows.back().mjd ? "; its monthly predicted rows after that carry F10.7 only." : ".";
    }
    text += " Fix: choose an epoch inside those days, or a drag model that reads no space weather "
            "(Exponential or HarrisPriester).";
    return {EopError::Kind::SpaceWeatherOutOfBounds, std::move(text)};
}

std::expected<std::shared_ptr<const SpaceWeatherTable>, EopError> SpaceWeather::get_or_load() {
    return weather_cell().get_or_load(load_space_weather);
}

std::expected<const SpaceWeatherTable*, EopError> SpaceWeather::table() {
    return weather_cell().pointer(load_space_weather);
}

// Goes through pointer, so once the table is published each call costs one atomic load before the
// lookup.
std::expected<SpaceWeatherValues, EopError> SpaceWeather::at_mjd(double utc_mjd) {
    const auto table = weather_cell().pointer(load_space_weather);
    if (!table) return std::unexpected(table.error());
    return (*table)->at_mjd(utc_mjd);
}

}  // namespace tarvelo::eop
