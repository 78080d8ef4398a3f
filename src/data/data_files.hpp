#pragma once
// Managed data files: the data directory and the files the system keeps in it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "data/data_refresh_mode.hpp"

namespace tarvelo::data {

// A failure to provide a data file; message() is the display text.
struct DataFileError {
    enum class Kind { Io, Download, RequiredMissing, Preload };
    Kind kind;
    std::string text;  // the complete display text
    [[nodiscard]] const std::string& message() const noexcept { return text; }
};

// The data directory, resolved anew from the environment on every call.
[[nodiscard]] std::filesystem::path resolve_data_dir();

// The path of the managed file `name` ("finals.2000", "tai-utc.dat", ...) in the data
// directory, downloading it when missing and refreshing it when stale.
[[nodiscard]] std::expected<std::filesystem::path, DataFileError> ensure_managed_file(
    std::string_view name, bool force_update = false, DataRefreshMode mode = DataRefreshMode::Background);

// Records that a process-wide table loaded the disk copy at `path` of the managed file `name`.
void record_loaded_copy(std::string_view name, const std::filesystem::path& path);

}  // namespace tarvelo::data
