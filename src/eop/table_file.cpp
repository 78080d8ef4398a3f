#include "eop/table_file.hpp"

#include "common/log.hpp"
#include "common/regular_file.hpp"
#include "data/data_files.hpp"
#include "data/download_limits.hpp"

namespace tarvelo::eop::detail {

std::expected<TableText, EopError> read_managed_file(const data::ManagedDataFile& file) {
    const std::string_view name = file.name;
    const auto expected_path = (data::resolve_data_dir() / std::string(name)).string();
    auto path = data::ensure_managed_file(file);
    if (!path) return std::unexpected(EopError::data_file_unavailable(name, expected_path, path.error().message()));
    // A copy the download would refuse is not loaded either.
    auto text = files::read_regular_file(path->native(), data::max_data_file_bytes);
    if (!text) return std::unexpected(EopError::data_file_unavailable(name, path->string(), text.error()));
    TARVELO_DEBUG("tarvelo::eop", "loading {} from {}", name, path->string());
    return TableText{std::move(*text), path->string()};
}

void record_loaded(std::string_view name, const std::string& path) { data::record_loaded_copy(name, path); }

}  // namespace tarvelo::eop::detail
