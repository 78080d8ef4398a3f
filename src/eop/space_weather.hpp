#pragma once
// The daily space-weather table (CelesTrak space-weather CSV).
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "eop/table_source.hpp"
#include "time/eop_error.hpp"

namespace tarvelo::eop {

// One day's (or one interpolated) values. A column left blank in the file
// (the predicted rows carry no Ap or Kp) reads as NaN: missing, not zero.
struct SpaceWeatherValues {
    double ap_avg = 0;             // daily mean Ap
    std::array<double, 8> ap{};    // 3-hourly Ap, 00-03 UT ... 21-24 UT
    double f107 = 0;               // F10.7 adjusted to 1 AU [SFU]
    double f107_centred81 = 0;     // 81-day centred average of the adjusted F10.7 [SFU]
    double kp_sum = 0;             // sum of the eight 3-hourly Kp (Kp units, 0..72)

    // The 3-hourly Ap of the bin that holds a UTC hour (taken modulo 24); a
    // non-finite hour reads the first bin.
    [[nodiscard]] double ap_for_utc_hour(double utc_hour) const;
};

struct SpaceWeatherRow {
    std::int64_t mjd;
    SpaceWeatherValues values;
    bool monthly = false;  // a monthly predicted row (F10.7_DATA_TYPE "PRM"): F10.7 only
};

struct SpaceWeatherTable {
    std::vector<SpaceWeatherRow> rows;  // ascending by day, never empty; gaps allowed
    TableSource source;                 // named by the out-of-bounds errors

    // The row of the day, or of the nearest earlier day: returned as is when
    // `utc_mjd` is that row's day, else interpolated linearly towards the next
    // row, which must lie at most 7 days after it, or at most two months when
    // it is a monthly predicted row (the file's daily predictions end some 45
    // days ahead and the monthly ones follow on the first of each month).
    [[nodiscard]] std::expected<SpaceWeatherValues, EopError> at_mjd(double utc_mjd) const;

    // The error of a value the drag models need that the table leaves blank on
    // `day` (the monthly rows carry no Kp or Ap): names the column, the date,
    // the file and the days it gives the value for, and the fix.
    [[nodiscard]] EopError missing_value(std::string_view column, std::int64_t day) const;
};

// Parses the CSV text; columns are found by their header names.
[[nodiscard]] std::expected<SpaceWeatherTable, EopError> parse_space_weather(std::string_view text);

// The process-wide table from the managed file space-weather.csv.
struct SpaceWeather {
    static constexpr std::string_view file_name = "space-weather.csv";
    [[nodiscard]] static std::expected<std::shared_ptr<const SpaceWeatherTable>, EopError> get_or_load();
    // The table as a plain pointer for hot paths; loads like get_or_load.
    [[nodiscard]] static std::expected<const SpaceWeatherTable*, EopError> table();
    // Loads the table on first use, then looks the MJD up.
    [[nodiscard]] static std::expected<SpaceWeatherValues, EopError> at_mjd(double utc_mjd);
};

}  // namespace tarvelo::eop
