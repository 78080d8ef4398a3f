#include "eop/table_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/log.hpp"
#include "data/data_files.hpp"

namespace tarvelo::eop::detail {

std::expected<TableText, EopError> read_managed_file(const data::ManagedDataFile& file) {
    const std::string_view name = file.name;
    const auto expected_path = (data::resolve_data_dir() / std::string(name)).string();
    auto path = data::ensure_managed_file(file);
    if (!path) return std::unexpected(EopError::data_file_unavailable(name, expected_path, path.error().message()));
    std::ifstream stream(*path, std::ios::binary);
    if (!stream) return std::unexpected(EopError::data_file_unavailable(name, path->string(), std::strerror(errno)));
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad())
        return std::unexpected(EopError::data_file_unavailable(name, path->string(), "read error"));
    TARVELO_DEBUG("tarvelo::eop", "loading {} from {}", name, path->string());
    return TableText{std::move(contents).str(), path->string()};
}

void record_loaded(std::string_view name, const std::string& path) { data::record_loaded_copy(name, path); }

}  // namespace tarvelo::eop::detail
