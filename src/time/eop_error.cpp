/*
 * Builds the display text of each EopError kind with fmt::format. Each factory returns a kind
 * together with a finished sentence, and no state is kept between calls. MJD values are printed
 * through text::plain, while table bounds are printed as integers. The out-of-bounds and
 * table-file texts share a pattern, so callers only supply the values.
 */
#include "time/eop_error.hpp"

#include <fmt/format.h>

#include "common/float_text.hpp"

namespace tarvelo::time {

// first and last are the whole-day bounds of the finals table. Example: mjd 60000.5 with 100 and
// 200 reads "...cannot support 60000.5. MJD must be between 100 and 200."
EopError EopError::finals_out_of_bounds(double mjd, std::int64_t first, std::int64_t last) {
    return {Kind::FinalsIndexOutOfBounds,
            fmt::format("Stale or limited finals data cannot support {}. MJD must be between {} and {}.",
                        text::plain(mjd), first, last)};
}

// The text gives two ranges: first + 1 to last - 1 for fractional days, and first to last for
// whole days. Example: with 100 and 200 it reads "between 101 and 199 (...); whole days between
// 100 and 200."
EopError EopError::finals_interpolation_out_of_bounds(double mjd, std::int64_t first, std::int64_t last) {
    return {Kind::FinalsIndexOutOfBounds,
            fmt::format("Stale or limited finals data cannot support {}. A fractional MJD must be between {} and {} "
                        "(interpolation takes the table day before it and the two after); whole days between {} "
                        "and {}.",
                        text::plain(mjd), first + 1, last - 1, first, last)};
}

// The text is quoted exactly as the caller passed it, untrimmed, so the message shows what was
// refused.
EopError EopError::invalid_iso(std::string_view input) {
    return {Kind::InvalidIso8601, fmt::format("Invalid ISO 8601 format: {}", input)};
}

// line is the caller's line number, printed as given.
EopError EopError::space_weather_date(std::string_view value, std::size_t line) {
    return {Kind::SpaceWeatherDate, fmt::format("Unable to parse space weather date {} in line {}", value, line)};
}

// field names the column, and value is the text that failed to parse.
EopError EopError::leap_second_float(std::string_view field, std::string_view value, std::size_t line) {
    return {Kind::LeapSecondFloat,
            fmt::format("Unable to parse leap second float {} {} in line {}", field, value, line)};
}

EopError EopError::space_weather_float(std::string_view field, std::string_view value, std::size_t line) {
    return {Kind::SpaceWeatherFloat,
            fmt::format("Unable to parse space weather float {} {} in line {}", field, value, line)};
}

// This kind carries only the line number, with no field or value.
EopError EopError::space_weather_csv_line(std::size_t line) {
    return {Kind::SpaceWeatherCsvLine, fmt::format("Unable to parse space weather CSV line {}", line)};
}

EopError EopError::finals_float(std::string_view field, std::string_view value, std::size_t line) {
    return {Kind::FinalsFloat, fmt::format("Unable to parse finals float {} {} in line {}", field, value, line)};
}

// This is the integer counterpart of finals_float and has the same layout.
EopError EopError::finals_int(std::string_view field, std::string_view value, std::size_t line) {
    return {Kind::FinalsInt, fmt::format("Unable to parse finals int {} {} in line {}", field, value, line)};
}

// Only one trailing period is removed. Example: the cause "No such file." becomes "...: No such
// file. Run ...", which keeps a single period before the advice.
EopError EopError::data_file_unavailable(std::string_view name, std::string_view path, std::string_view cause) {
    if (cause.ends_with('.')) cause.remove_suffix(1);  // a cause that is a sentence ends where the advice starts
    return {Kind::DataFileUnavailable,
            fmt::format("Data file {} is not available at {}: {}. Run tarvelo.data.load_data_files() first or "
                        "configure TARVELO_ASSET_DIRECTORY/TARVELO_DATA_DIR.",
                        name, path, cause)};
}

// The line number is the only detail in this message.
EopError EopError::finals_fractional_mjd(std::size_t line) {
    return {Kind::FinalsFractionalMjd,
            fmt::format("Finals line {} contains an unsupported fractional MJD value", line)};
}

// minimum is a double, so it is also printed through text::plain rather than as an integer.
EopError EopError::leap_seconds_out_of_bounds(double mjd, double minimum) {
    return {Kind::LeapSecondsOutOfBounds,
            fmt::format("Stale or limited leap seconds data cannot support {}. Minimum MJD is {}.",
                        text::plain(mjd), text::plain(minimum))};
}

// This is a fixed text, so nothing is formatted.
EopError EopError::leap_seconds_not_loaded() { return {Kind::LeapSecondsNotLoaded, "Leap seconds data not loaded"}; }

// reason is inserted verbatim after the colon.
EopError EopError::table_line(std::string_view table, std::size_t line, std::string_view reason) {
    return {Kind::TableLine, fmt::format("Unable to parse {} line {}: {}", table, line, reason)};
}

// The layout matches finals_out_of_bounds, under its own kind.
EopError EopError::space_weather_out_of_bounds(double mjd, std::int64_t first, std::int64_t last) {
    return {Kind::SpaceWeatherOutOfBounds,
            fmt::format("Stale or limited space weather data cannot support {}. MJD must be between {} and {}.",
                        text::plain(mjd), first, last)};
}

// table fills the first placeholder, so one kind serves every solar-index table.
EopError EopError::solar_indices_out_of_bounds(std::string_view table, double mjd, std::int64_t first,
                                               std::int64_t last) {
    return {Kind::SolarIndicesOutOfBounds,
            fmt::format("Stale or limited {} data cannot support {}. MJD must be between {} and {}.", table,
                        text::plain(mjd), first, last)};
}

}  // namespace tarvelo::time
