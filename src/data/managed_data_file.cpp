/*
 * Chooses the URL of a managed file. The file's own environment variable wins, then the mirror
 * base from TARVELO_DATA_URL_BASE joined with the file name, and otherwise the default URL.
 */
#include "data/managed_data_file.hpp"

#include <optional>

#include "common/environment.hpp"

namespace tarvelo::data {
namespace {

// A variable set to an empty value counts as unset.
std::optional<std::string> non_empty(std::string_view variable) {
    auto value = env::get(variable);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

std::string download_url(const ManagedDataFile& entry) {
    if (auto url = non_empty(entry.url_env)) return *url;
    auto mirror = non_empty("TARVELO_DATA_URL_BASE");
    if (!mirror) return std::string(entry.default_url);
    std::string base = std::move(*mirror);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + std::string(entry.name);
}

}  // namespace tarvelo::data
