#pragma once
// Checks a downloaded managed file must pass before it replaces the copy on disk.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/managed_data_file.hpp"

namespace tarvelo::data {

// Accepts a download of `entry` only with HTTP status 200, a non-empty text body
// that is not an HTML page, and content the entry's own check accepts; gives the
// span of its table when the entry has a check. The error is the reason text.
[[nodiscard]] std::expected<std::optional<TableSpan>, std::string> validate_download(const ManagedDataFile& entry,
                                                                                     long status, std::string_view body);

// The reason a copy whose table spans `fresh` must not replace the installed
// copy at `installed`: it ends before it or has lost its first rows (a stale or
// cut mirror). Nothing when it may, or when the installed copy is missing or
// no longer readable.
[[nodiscard]] std::optional<std::string> regression(const ManagedDataFile& entry, const std::filesystem::path& installed,
                                                    const TableSpan& fresh);

}  // namespace tarvelo::data
