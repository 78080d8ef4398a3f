#pragma once
// The cell readers of the ZPQ database's query results. Each returns the value or its failure
// text; `name` is the column's name as the messages show it. An absent optional column reads
// as a column of nulls.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/schemas/zpq_postgres_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::py::zpq {

// A text cell's text, or any other cell's display text (the integer 42 reads as "42").
[[nodiscard]] std::expected<std::string, std::string> read_required_text(const ArrowColumn& column,
                                                                         std::int64_t row, std::string_view name);
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_optional_text(
    const std::optional<ArrowColumn>& column, std::int64_t row, std::string_view name);

// A number cell's value, or a text cell that parses as a number; other cells are not numbers.
// NaN and infinities pass unchanged.
[[nodiscard]] std::expected<double, std::string> read_required_number(const ArrowColumn& column, std::int64_t row,
                                                                      std::string_view name);
[[nodiscard]] std::expected<std::optional<double>, std::string> read_optional_number(
    const std::optional<ArrowColumn>& column, std::int64_t row, std::string_view name);

// The `epoch` cell: an ISO 8601 text (a "+00:00", "+0000" or "+00" suffix read as UTC), a
// date-time count since 1970-01-01T00:00:00 UTC in its unit (a time zone is ignored), or the
// display text of any other cell read as text.
[[nodiscard]] std::expected<time::ModifiedJulianDate, std::string> read_epoch(const ArrowColumn& column,
                                                                              std::int64_t row);

}  // namespace tarvelo::py::zpq
