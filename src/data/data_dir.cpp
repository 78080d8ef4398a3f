/*
 * Resolves the data directory from environment variables in a fixed order of precedence and
 * creates it on demand. A chosen directory is recorded by writing it back into the environment, so
 * later resolutions find it. Also reads the automatic-update switch.
 */
#include "data/data_dir.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "common/environment.hpp"
#include "common/text_fields.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;

std::expected<void, DataFileError> make_directory(const fs::path& path) {
    // A path with an embedded NUL is refused before any filesystem call.
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(DataFileError::io("the directory path contains a NUL character"));
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(DataFileError::io(ec.message()));
    return {};
}

std::string trimmed_lower(std::string_view value) {
    std::string out(text::trim(value));
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

fs::path resolve_data_dir() {
    // set_data_dir writes both of these variables, so this lookup is how its choice takes effect.
    for (const char* name : {"TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_DIR"})
        if (auto value = env::get(name)) return *value;
    if (auto xdg = env::get("XDG_DATA_HOME")) return fs::path(*xdg) / "tarvelo";
    for (const char* name : {"HOME", "USERPROFILE"})
        if (auto home = env::get(name)) return fs::path(*home) / ".local" / "share" / "tarvelo";
    return ".tarvelo";
}

std::expected<void, DataFileError> set_data_dir(std::string_view path) {
    if (auto created = make_directory(fs::path(path)); !created) return created;
    // The directory is created first. If the second variable cannot be set, the directory and the
    // first variable stay as set.
    for (const char* name : {"TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_DIR"})
        if (auto set = env::set(name, path); !set) return std::unexpected(DataFileError::io(set.error()));
    return {};
}

std::expected<fs::path, DataFileError> create_data_dir() {
    fs::path dir = resolve_data_dir();
    if (auto created = make_directory(dir); !created) return std::unexpected(created.error());
    return dir;
}

bool data_auto_update_enabled() {
    const auto value = env::get("TARVELO_DATA_AUTO_UPDATE");
    if (!value) return true;
    const std::string flag = trimmed_lower(*value);
    // Any other value, including an empty one, leaves updates on; " Off " trims and lowers to
    // "off" and turns them off.
    return !(flag == "0" || flag == "no" || flag == "off" || flag == "false");
}

}  // namespace tarvelo::data
