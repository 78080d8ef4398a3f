// Placeholder until downloads land: files are looked up in the data directory only.
#include "data/data_files.hpp"

#include <cstdlib>

namespace tarvelo::data {

std::filesystem::path resolve_data_dir() {
    for (const char* name : {"TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_DIR"})
        if (const char* value = std::getenv(name)) return value;
    return ".tarvelo";
}

std::expected<std::filesystem::path, DataFileError> ensure_managed_file(std::string_view name, bool, DataRefreshMode) {
    const auto dir = resolve_data_dir();
    auto path = dir / std::string(name);
    if (std::filesystem::exists(path)) return path;
    return std::unexpected(DataFileError{DataFileError::Kind::RequiredMissing,
        "Required data file " + std::string(name) + " is not available at " + path.string() +
        ". Configure TARVELO_ASSET_DIRECTORY or URL env vars and retry."});
}

void record_loaded_copy(std::string_view, const std::filesystem::path&) {}

}  // namespace tarvelo::data
