#pragma once
// Managed data files: making each file present and current in the data
// directory, and what this process has loaded of them.
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "data/data_dir.hpp"
#include "data/data_file_error.hpp"
#include "data/data_refresh_mode.hpp"
#include "data/http_cache/http_client.hpp"
#include "data/managed_data_file.hpp"

namespace tarvelo::data {

// Makes the managed file of `entry` present in the data directory (created when
// missing) and returns its full path. A missing file is downloaded before the
// return, under the cross-process claim; `force_update` revalidates it whatever
// its age. A stale file (older than max_age) that refreshes on staleness is,
// while `auto_update`, refreshed before the return (Blocking) or on a thread of
// its own (Background; at exit its transfer is aborted and the thread joined).
// A failed refresh or forced revalidation of a present file keeps that copy and
// is logged; only a file that cannot be made present is an error. The first
// download that needs a client builds it in `cell`.
[[nodiscard]] std::expected<std::filesystem::path, DataFileError> ensure_managed_file(
    const std::shared_ptr<HttpClientCell>& cell, const ManagedDataFile& entry, bool force_update, bool auto_update,
    DataRefreshMode mode);

// The same with a client of its own and the current auto-update switch.
[[nodiscard]] std::expected<std::filesystem::path, DataFileError> ensure_managed_file(
    const ManagedDataFile& entry, bool force_update = false, DataRefreshMode mode = DataRefreshMode::Background);

// A file's modification time.
struct FileStamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    auto operator<=>(const FileStamp&) const = default;
};

// The modification time of `path`, or nothing when it cannot be read.
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Records that a process-wide table loaded the disk copy at `path` of the managed file `name`.
void record_loaded_copy(std::string_view name, const std::filesystem::path& path);

// The modification time of the copy of `name` this process loaded, if any.
[[nodiscard]] std::optional<FileStamp> loaded_copy_stamp(std::string_view name);

}  // namespace tarvelo::data
