#pragma once
// The error family of time conversion and of the time, Earth-orientation and
// space-weather tables. Each value carries its complete display text. It lives
// with time so that epochs can return it; the tables name it eop::EopError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo::time {

struct EopError {
    enum class Kind : std::uint8_t {
        FinalsIndexOutOfBounds,
        InvalidIso8601,
        SpaceWeatherDate,
        LeapSecondFloat,
        SpaceWeatherFloat,
        SpaceWeatherCsvLine,
        FinalsFloat,
        FinalsInt,
        DataFileUnavailable,
        FinalsFractionalMjd,
        LeapSecondsOutOfBounds,
        LeapSecondsNotLoaded,
        TableLine,
        SpaceWeatherOutOfBounds,
        SolarIndicesOutOfBounds,
    };
    Kind kind;
    std::string text;

    [[nodiscard]] const std::string& message() const noexcept { return text; }

    [[nodiscard]] static EopError finals_out_of_bounds(double mjd, std::int64_t first, std::int64_t last);
    // A fractional MJD inside the table's days but too near its ends for the interpolation.
    [[nodiscard]] static EopError finals_interpolation_out_of_bounds(double mjd, std::int64_t first,
                                                                     std::int64_t last);
    [[nodiscard]] static EopError invalid_iso(std::string_view input);
    [[nodiscard]] static EopError space_weather_date(std::string_view value, std::size_t line);
    [[nodiscard]] static EopError leap_second_float(std::string_view field, std::string_view value, std::size_t line);
    [[nodiscard]] static EopError space_weather_float(std::string_view field, std::string_view value, std::size_t line);
    [[nodiscard]] static EopError space_weather_csv_line(std::size_t line);
    [[nodiscard]] static EopError finals_float(std::string_view field, std::string_view value, std::size_t line);
    [[nodiscard]] static EopError finals_int(std::string_view field, std::string_view value, std::size_t line);
    [[nodiscard]] static EopError data_file_unavailable(std::string_view name, std::string_view path,
                                                        std::string_view cause);
    [[nodiscard]] static EopError finals_fractional_mjd(std::size_t line);
    [[nodiscard]] static EopError leap_seconds_out_of_bounds(double mjd, double minimum);
    [[nodiscard]] static EopError leap_seconds_not_loaded();
    // A structural fault of a table file: "Unable to parse {table} line {line}: {reason}".
    [[nodiscard]] static EopError table_line(std::string_view table, std::size_t line, std::string_view reason);
    [[nodiscard]] static EopError space_weather_out_of_bounds(double mjd, std::int64_t first, std::int64_t last);
    [[nodiscard]] static EopError solar_indices_out_of_bounds(std::string_view table, double mjd, std::int64_t first,
                                                              std::int64_t last);
};

}  // namespace tarvelo::time

namespace tarvelo::eop {
using time::EopError;
}  // namespace tarvelo::eop
