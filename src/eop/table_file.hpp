#pragma once
// Reading a managed data file for a process-wide table.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "data/data_file_error.hpp"
#include "data/managed_data_file.hpp"
#include "time/eop_error.hpp"

namespace tarvelo::eop::detail {

// Makes the managed file present in the data directory and reads it whole.
struct TableText {
    std::string text;
    std::string path;
};
[[nodiscard]] std::expected<TableText, EopError> read_managed_file(const data::ManagedDataFile& file);

// Records the copy a table was built from (for refresh detection).
void record_loaded(std::string_view name, const std::string& path);

// Reads, parses and records the managed file into a shared table; a table with a `source`
// learns the file, and a parse failure names it and its fix.
template <typename T, typename Parse>
[[nodiscard]] std::expected<std::shared_ptr<const T>, EopError> load_table(const data::ManagedDataFile& managed, Parse&& parse) {
    auto file = read_managed_file(managed);
    if (!file) return std::unexpected(std::move(file.error()));
    auto table = parse(file->text);
    if (!table) {
        table.error().text += data::unusable_file_advice(managed.name, file->path);
        return std::unexpected(std::move(table.error()));
    }
    if constexpr (requires { table->source; }) table->source = {std::string(managed.name), file->path};
    record_loaded(managed.name, file->path);
    return std::make_shared<const T>(std::move(*table));
}

}  // namespace tarvelo::eop::detail
