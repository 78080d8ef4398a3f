#pragma once
// Checks a downloaded managed file must pass before it replaces the copy on disk.
#include <expected>
#include <string>
#include <string_view>

#include "data/managed_data_file.hpp"

namespace tarvelo::data {

// Accepts a download of `entry` only with HTTP status 200, a non-empty text body
// that is not an HTML page, and content the entry's own check accepts. The
// error is the reason text.
[[nodiscard]] std::expected<void, std::string> validate_download(const ManagedDataFile& entry, long status,
                                                                 std::string_view body);

}  // namespace tarvelo::data
