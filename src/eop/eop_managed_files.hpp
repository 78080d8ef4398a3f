#pragma once
// The managed data files the Earth-orientation, leap-second, space-weather and
// solar-index tables are read from. A download is checked with the parser of
// the table it feeds before it is installed.
#include <expected>
#include <string>
#include <string_view>

#include "data/managed_data_file.hpp"
#include "eop/finals.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"

namespace tarvelo::eop {

// The span of the table when `text` parses as the table (MJDs of the first and
// last row: days with UT1-UTC for finals, leap-second start dates); otherwise
// the parser's display text.
[[nodiscard]] std::expected<data::TableSpan, std::string> check_finals_1980(std::string_view text);
[[nodiscard]] std::expected<data::TableSpan, std::string> check_finals_2000(std::string_view text);
[[nodiscard]] std::expected<data::TableSpan, std::string> check_leap_seconds(std::string_view text);
[[nodiscard]] std::expected<data::TableSpan, std::string> check_space_weather(std::string_view text);
[[nodiscard]] std::expected<data::TableSpan, std::string> check_solar_flux(std::string_view text);
[[nodiscard]] std::expected<data::TableSpan, std::string> check_dtc(std::string_view text);

// Each downloads from its publisher unless a mirror is configured.
inline constexpr data::ManagedDataFile finals_1980_file{
    data::one_day, Finals1980::file_name, "TARVELO_DATA_URL_FINALS_1980",
    "https://datacenter.iers.org/data/latestVersion/finals.all.iau1980.txt", true, true, check_finals_1980};
inline constexpr data::ManagedDataFile finals_2000_file{
    data::one_day, Finals2000::file_name, "TARVELO_DATA_URL_FINALS_2000",
    "https://datacenter.iers.org/data/latestVersion/finals.all.iau2000.txt", true, true, check_finals_2000};
inline constexpr data::ManagedDataFile leap_seconds_file{7 * data::one_day, LeapSeconds::file_name,
                                                         "TARVELO_DATA_URL_TAI_UTC",
                                                         "https://maia.usno.navy.mil/ser7/tai-utc.dat", true, true,
                                                         check_leap_seconds};
inline constexpr data::ManagedDataFile space_weather_file{data::one_day, SpaceWeather::file_name,
                                                          "TARVELO_DATA_URL_SW_ALL",
                                                          "https://celestrak.org/SpaceData/SW-All.csv", true, true,
                                                          check_space_weather};
inline constexpr data::ManagedDataFile solar_flux_file{
    data::one_day, SolarFlux::file_name, "TARVELO_DATA_URL_SOLFSMY",
    "https://sol.spacenvironment.net/JB2008/indices/SOLFSMY.TXT", true, false, check_solar_flux};
inline constexpr data::ManagedDataFile dtc_file{data::one_day, Dtc::file_name, "TARVELO_DATA_URL_DTC",
                                                "https://sol.spacenvironment.net/JB2008/indices/DTCFILE.TXT", true,
                                                false, check_dtc};

}  // namespace tarvelo::eop
