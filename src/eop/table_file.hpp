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

// What a load does after the file could not be made present. NextLoad: the next load tries the
// download again, so each call that needs the file makes one attempt (its first evaluation fails
// the call). AfterBackOff: no new attempt for some minutes, the failure returned at once, for a
// table read at every evaluation by paths that go on past a failed one; an explicit
// load_data_files() still tries, a copy placed on disk is read, another directory or mirror tried.
enum class RetryAfterFailure : bool { NextLoad, AfterBackOff };

// Makes the managed file present in the data directory and reads it whole.
struct TableText {
    std::string text;
    std::string path;
};
[[nodiscard]] std::expected<TableText, EopError> read_managed_file(const data::ManagedDataFile& file,
                                                                   RetryAfterFailure retry = RetryAfterFailure::NextLoad);

// Records the copy a table was built from (for refresh detection).
void record_loaded(std::string_view name, const std::string& path);

// Reads, parses and records the managed file into a shared table; a table with a `source`
// learns the file, and a parse failure names it and its fix.
template <typename T, typename Parse>
[[nodiscard]] std::expected<std::shared_ptr<const T>, EopError> load_table(
    const data::ManagedDataFile& managed, Parse&& parse, RetryAfterFailure retry = RetryAfterFailure::NextLoad) {
    auto file = read_managed_file(managed, retry);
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
