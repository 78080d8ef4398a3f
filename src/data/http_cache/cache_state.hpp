#pragma once
// The persisted HTTP cache state of a managed file: a hidden JSON file beside
// it (".NAME.http.json") with the URL it came from, its validators and when the
// copy was last confirmed current.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "atomic_file/atomic_file.hpp"

namespace tarvelo::data {

struct CacheState {
    std::string url;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::chrono::system_clock::time_point checked_at{};  // last 200 or 304 from the service
};

// ".NAME.http.json" in `dir`.
[[nodiscard]] std::filesystem::path cache_state_path(const std::filesystem::path& dir, std::string_view name);

// The state read from `path`; nothing when missing or unreadable (a damaged
// state only costs a full download).
[[nodiscard]] std::optional<CacheState> read_cache_state(const std::filesystem::path& path);

[[nodiscard]] std::expected<void, atomic_file::AtomicWriteError> write_cache_state(const std::filesystem::path& path,
                                                                                   const CacheState& state);

}  // namespace tarvelo::data
