#pragma once
// The fixed table of managed data files and where each one is downloaded from.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::data {

struct ManagedDataFile {
    std::chrono::seconds max_age;
    std::string_view name;
    std::string_view url_env;  // per-file URL override variable
    bool refresh_on_stale;
    bool required;
};

inline constexpr std::chrono::seconds one_day{86400};

inline constexpr std::array<ManagedDataFile, 8> managed_data_files{{
    {one_day, "finals.1980", "TARVELO_DATA_URL_FINALS_1980", true, true},
    {one_day, "finals.2000", "TARVELO_DATA_URL_FINALS_2000", true, true},
    {7 * one_day, "tai-utc.dat", "TARVELO_DATA_URL_TAI_UTC", true, true},
    {30 * one_day, "moon.441", "TARVELO_DATA_URL_MOON_441", false, true},
    {30 * one_day, "sun.441", "TARVELO_DATA_URL_SUN_441", false, true},
    {one_day, "space-weather.csv", "TARVELO_DATA_URL_SW_ALL", true, true},
    {one_day, "SOLFSMY.TXT", "TARVELO_DATA_URL_SOLFSMY", true, false},
    {one_day, "DTCFILE.TXT", "TARVELO_DATA_URL_DTC", true, false},
}};

// The base URL of the data service when TARVELO_DATA_URL_BASE is not set. The
// host is a placeholder until the service has its public address; point
// TARVELO_DATA_URL_BASE (or the per-file variables) at a mirror.
inline constexpr std::string_view default_data_url_base = "https://data.tarvelo.invalid/v1";

// The entry with exactly this (case-sensitive) name.
[[nodiscard]] const ManagedDataFile* find_managed_file(std::string_view name) noexcept;

// The download URL: the per-file variable when set and not empty, else the base
// (TARVELO_DATA_URL_BASE when set and not empty, else the default) joined with
// the file name by one '/'.
[[nodiscard]] std::string download_url(const ManagedDataFile& entry);

}  // namespace tarvelo::data
