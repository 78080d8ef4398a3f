/*
 * Looks up managed data files by name and maps file names to paths in the data directory. Managed
 * names are handed to ensure_managed_file; other names are checked so they stay inside the
 * directory. data_refresh_pending compares each file this process has loaded with its copy on
 * disk.
 */
#include "data_catalog/managed_file_catalog.hpp"

#include <string>

#include "data/data_dir.hpp"
#include "data/data_files.hpp"

namespace tarvelo::data {
namespace {

namespace fs = std::filesystem;

// Also the empty name, which names the directory itself.
bool leaves_directory(std::string_view name) {
    // An absolute name starts with '/', so this test also refuses it.
    if (name.find('\0') != std::string_view::npos || name.find('/') != std::string_view::npos) return true;
    return name.empty() || name == "." || name == "..";
}

}  // namespace

const ManagedDataFile* find_managed_file(std::string_view name) noexcept {
    // Linear scan in catalogue order; the first exact match wins.
    for (const ManagedDataFile& entry : managed_data_files)
        if (entry.name == name) return &entry;
    return nullptr;
}

std::expected<fs::path, DataFileError> ensure_data_file(std::string_view filename, bool force_update,
                                                        DataRefreshMode mode) {
    // Managed names are looked up first, so they never reach the name check below.
    if (const ManagedDataFile* entry = find_managed_file(filename)) return ensure_managed_file(*entry, force_update, mode);
    if (leaves_directory(filename))
        return std::unexpected(DataFileError::invalid_name(filename));
    auto dir = create_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / std::string(filename);
}

bool data_refresh_pending() {
    const fs::path dir = resolve_data_dir();
    for (const ManagedDataFile& entry : managed_data_files) {
        const auto loaded = loaded_copy_stamp(entry.name);
        if (!loaded) continue;
        const auto on_disk = file_stamp(dir / std::string(entry.name));
        // Only a strictly newer on-disk stamp counts; a file with no stamp on disk is not pending.
        if (on_disk && *on_disk > *loaded) return true;
    }
    return false;
}

}  // namespace tarvelo::data
