/*
 * Reads and writes the JSON cache state kept beside each managed file. Reading tolerates damage by
 * returning nothing instead of failing. Writing replaces the file atomically.
 */
#include "data/http_cache/cache_state.hpp"


#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "common/regular_file.hpp"

namespace tarvelo::data {
namespace {

using nlohmann::json;

// A key that is absent or not a string gives nothing. The null written for a missing validator
// therefore reads back as nothing.
std::optional<std::string> optional_text(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::filesystem::path cache_state_path(const std::filesystem::path& dir, std::string_view name) {
    return dir / fmt::format(".{}.http.json", name);
}

std::optional<CacheState> read_cache_state(const std::filesystem::path& path) {
    // A cache state is a few hundred bytes.
    const auto text = files::read_regular_file(path.native(), 64 * 1024);
    if (!text) return std::nullopt;
    // Parsing runs without exceptions: malformed text yields a discarded value, which is not an
    // object and is rejected below.
    const json object = json::parse(*text, nullptr, false);
    if (!object.is_object() || !object.contains("url") || !object["url"].is_string()) {
        TARVELO_DEBUG("tarvelo::data", "ignoring unreadable cache state {}", path.string());
        return std::nullopt;
    }
    CacheState state;
    state.url = object["url"].get<std::string>();
    state.etag = optional_text(object, "etag");
    state.last_modified = optional_text(object, "last_modified");
    // A missing or non-integer checked_at leaves the epoch. confirmed_at then falls back to the
    // file's modification time through its max.
    if (const auto it = object.find("checked_at"); it != object.end() && it->is_number_integer())
        state.checked_at = std::chrono::system_clock::time_point(std::chrono::seconds(it->get<std::int64_t>()));
    return state;
}

std::expected<void, atomic_file::AtomicWriteError> write_cache_state(const std::filesystem::path& path,
                                                                     const CacheState& state) {
    json object = {{"url", state.url},
                   {"checked_at",
                    std::chrono::duration_cast<std::chrono::seconds>(state.checked_at.time_since_epoch()).count()}};
    // Absent validators are written as null rather than omitted.
    object["etag"] = state.etag ? json(*state.etag) : json(nullptr);
    object["last_modified"] = state.last_modified ? json(*state.last_modified) : json(nullptr);
    // The replace handler turns invalid UTF-8 in a server-sent validator into U+FFFD instead of
    // throwing during dump.
    return atomic_file::write_file_atomically(path, object.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

}  // namespace tarvelo::data
