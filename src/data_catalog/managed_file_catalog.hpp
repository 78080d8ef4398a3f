#pragma once
// The catalogue of managed data files: every file a table of this library is
// read from, in the fixed order load_data_files works through them, each as its
// owning family declares it (with that family's content check).
#include <array>
#include <expected>
#include <filesystem>
#include <string_view>

#include "bodies/ephemeris_files.hpp"
#include "data/data_file_error.hpp"
#include "data/data_refresh_mode.hpp"
#include "data/managed_data_file.hpp"
#include "eop/eop_managed_files.hpp"

namespace tarvelo::data {

inline constexpr std::array<ManagedDataFile, 8> managed_data_files{{
    eop::finals_1980_file,
    eop::finals_2000_file,
    eop::leap_seconds_file,
    bodies::moon_file,
    bodies::sun_file,
    eop::space_weather_file,
    eop::solar_flux_file,
    eop::dtc_file,
}};

// The entry with exactly this (case-sensitive) name.
[[nodiscard]] const ManagedDataFile* find_managed_file(std::string_view name) noexcept;

// A managed name runs ensure_managed_file; any other plain file name gives the
// data directory (created) joined with it, without looking at the file. Names
// that would leave the data directory (absolute, with '/' or '..') are refused.
[[nodiscard]] std::expected<std::filesystem::path, DataFileError> ensure_data_file(std::string_view filename,
                                                                                   bool force_update,
                                                                                   DataRefreshMode mode);

// True when a managed file this process has loaded is newer on disk (in the
// current data directory) than the copy loaded.
[[nodiscard]] bool data_refresh_pending();

}  // namespace tarvelo::data
