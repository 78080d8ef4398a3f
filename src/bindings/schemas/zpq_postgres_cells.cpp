/*
 * Turns single cells of an Arrow-backed query result into typed values or failure text. Every
 * public reader fetches its cell through cell_of, which puts the column name on read failures. A
 * null cell then becomes a failure in the required readers and nothing in the optional ones.
 * Optional readers also return nothing when the column itself is absent. Numbers come straight
 * from number or date-time cells, or from text parsed as a double. Epochs come from a date-time
 * count converted through nanoseconds since 1970, or from text given to the ISO parser after a
 * zero UTC offset is rewritten as "Z".
 */
#include "bindings/schemas/zpq_postgres_cells.hpp"

#include <fmt/format.h>

#include "common/text_fields.hpp"

namespace tarvelo::py::zpq {
namespace {
namespace TARVELO_FILE_LOCAL {

// Puts the column name on the column's own failure message, so a failure in column "x" reads
// "failed to read column x: " and then the column's text, and callers never need to add the name
// again.
std::expected<Cell, std::string> cell_of(const ArrowColumn& column, std::int64_t row, std::string_view name) {
    auto cell = column.cell(row);
    if (!cell) return std::unexpected(fmt::format("failed to read column {}: {}", name, cell.error()));
    return cell;
}

// A date-time cell gives its raw number field unconverted. Text is parsed, and null or any other
// kind gives nothing. Callers check for null first, so nothing here means a non-numeric cell.
std::optional<double> number_of(const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::Number:
        case Cell::Kind::DateTime: return cell.number;
        case Cell::Kind::Text: return text::number<double>(cell.text);
        default: return std::nullopt;
    }
}

std::expected<time::ModifiedJulianDate, std::string> epoch_of_text(std::string_view text) {
    // Trims first so trailing whitespace cannot hide the offset suffix. For example, "
    // T12:00:00+00 " becomes "T12:00:00Z".
    text = text::trim(text);
    std::string iso(text);
    // Only the first matching suffix is replaced by "Z". Any other offset is left in the text for
    // from_iso to accept or reject.
    for (std::string_view utc : {"+00:00", "+0000", "+00"}) {
        if (text.ends_with(utc)) {
            iso = std::string(text.substr(0, text.size() - utc.size())) + "Z";
            break;
        }
    }
    auto epoch = time::ModifiedJulianDate::from_iso(iso);
    if (!epoch) return std::unexpected(std::string(epoch.error().message()));
    return *epoch;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

std::expected<std::string, std::string> read_required_text(const ArrowColumn& column, std::int64_t row,
                                                           std::string_view name) {
    using namespace TARVELO_FILE_LOCAL;
    auto cell = cell_of(column, row, name);
    if (!cell) return std::unexpected(std::move(cell.error()));
    // Only a null cell fails. Every other kind returns its text field, which for non-text cells is
    // its display text.
    if (cell->kind == Cell::Kind::Null) return std::unexpected(fmt::format("{} must not be null", name));
    return std::move(cell->text);
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const std::optional<ArrowColumn>& column,
                                                                           std::int64_t row, std::string_view name) {
    using namespace TARVELO_FILE_LOCAL;
    // An absent optional column reads as null in every row rather than as an error.
    if (!column) return std::nullopt;
    auto cell = cell_of(*column, row, name);
    if (!cell) return std::unexpected(std::move(cell.error()));
    if (cell->kind == Cell::Kind::Null) return std::nullopt;
    return std::move(cell->text);
}

std::expected<double, std::string> read_required_number(const ArrowColumn& column, std::int64_t row,
                                                        std::string_view name) {
    using namespace TARVELO_FILE_LOCAL;
    auto cell = cell_of(column, row, name);
    if (!cell) return std::unexpected(std::move(cell.error()));
    if (cell->kind == Cell::Kind::Null) return std::unexpected(fmt::format("{} must not be null", name));
    // Runs after the null check, so a failure here can only mean a non-numeric kind or text that
    // does not parse.
    const auto value = number_of(*cell);
    if (!value) return std::unexpected(fmt::format("{} must be numeric", name));
    return *value;
}

std::expected<std::optional<double>, std::string> read_optional_number(const std::optional<ArrowColumn>& column,
                                                                        std::int64_t row, std::string_view name) {
    using namespace TARVELO_FILE_LOCAL;
    if (!column) return std::nullopt;
    auto cell = cell_of(*column, row, name);
    if (!cell) return std::unexpected(std::move(cell.error()));
    if (cell->kind == Cell::Kind::Null) return std::nullopt;
    const auto value = number_of(*cell);
    // Differs from the required reader's message only in admitting null as a valid value.
    if (!value) return std::unexpected(fmt::format("{} must be numeric or null", name));
    return *value;
}

std::expected<time::ModifiedJulianDate, std::string> read_epoch(const ArrowColumn& column, std::int64_t row) {
    using namespace TARVELO_FILE_LOCAL;
    auto cell = cell_of(column, row, "epoch");
    if (!cell) return std::unexpected(std::move(cell.error()));
    if (cell->kind == Cell::Kind::Null) return std::unexpected(std::string("epoch must not be null"));
    // Any cell that is not a date-time, including a number cell, goes through epoch_of_text using
    // its display text.
    if (cell->kind != Cell::Kind::DateTime) return epoch_of_text(cell->text);
    std::int64_t ns = 0;
    // The count times its unit's length in nanoseconds must fit in int64, which spans about ±292
    // years around 1970. For example, a microsecond count of 1000 becomes 1,000,000 ns.
    if (__builtin_mul_overflow(cell->count, cell->nanoseconds_per_count, &ns))
        return std::unexpected(std::string("epoch overflows nanosecond range"));
    // Counts before 1970 fall on the previous day (floor division).
    return time::ModifiedJulianDate::from_unix_nanoseconds(ns);
}

}  // namespace tarvelo::py::zpq
