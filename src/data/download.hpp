#pragma once
// Fetching one managed file from the data service and installing it.
#include <expected>
#include <filesystem>

#include "data/data_file_error.hpp"
#include "data/http_cache/http_client.hpp"
#include "data/managed_data_file.hpp"

namespace tarvelo::data {

// Downloads `entry` into `dir` under the cross-process claim: a conditional GET
// when a copy with validators is present, then validation, atomic replacement
// of the file and of its cache state. A 304 answer only renews the cache
// state. When another process held the claim and brought the file up to date
// meanwhile, nothing is fetched. On failure the copy on disk is untouched.
[[nodiscard]] std::expected<void, DataFileError> download_managed_file(HttpClientCell& cell,
                                                                       const ManagedDataFile& entry,
                                                                       const std::filesystem::path& dir);

// The age of the copy of `entry` in `dir` (since its last modification);
// nothing when there is no copy.
[[nodiscard]] std::optional<std::chrono::system_clock::duration> copy_age(const ManagedDataFile& entry,
                                                                          const std::filesystem::path& dir);

}  // namespace tarvelo::data
