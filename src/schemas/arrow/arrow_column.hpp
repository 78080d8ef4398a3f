#pragma once
// One column of an Arrow table, handed over through the Arrow C data interface, read one cell
// at a time. Reading touches only the immutable exported buffers, so several threads may read
// one column at once. A cell whose buffers contradict themselves (an offset, index or length
// outside its array) is refused with a reason instead of being read out of bounds.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "schemas/arrow/arrow_c_data.hpp"

namespace tarvelo::schemas::arrow {

// One cell. Numbers are booleans (1 or 0), integers of every width, 32- and 64-bit floats,
// decimals of up to 128 bits (their exact value rounded to a 64-bit float, shown exactly) and
// the raw counts of dates, times and durations; date-times keep their count and unit. Cells of
// other types (16-bit floats, lists, structures, binary, dictionary-encoded values, 256-bit
// decimals) are Other and carry only their display text.
struct Cell {
    enum class Kind : std::uint8_t { Null, Text, Number, DateTime, Other };
    Kind kind = Kind::Null;
    std::string text;  // Text: the value; Number, DateTime, Other: the display text
    double number = 0.0;
    std::int64_t count = 0;                  // DateTime: since 1970-01-01T00:00:00
    std::int64_t nanoseconds_per_count = 1;  // DateTime: 1, 1e3, 1e6 or 1e9
};

struct ColumnChunk {
    const ArrowArray* array;
    std::int64_t offset;  // the batch's own offset, which applies to its columns
    std::int64_t first_row;
};

class ArrowColumn {
public:
    // `chunks` in row order, each starting at its `first_row`; `height` rows in all.
    ArrowColumn(const ArrowSchema* schema, std::vector<ColumnChunk> chunks, std::int64_t height)
        : schema_(schema), chunks_(std::move(chunks)), height_(height) {}
    // The cell of `row`, or the reason it cannot be read (a row outside the column, or
    // buffers that contradict themselves).
    [[nodiscard]] std::expected<Cell, std::string> cell(std::int64_t row) const;

private:
    const ArrowSchema* schema_;
    std::vector<ColumnChunk> chunks_;
    std::int64_t height_;
};

}  // namespace tarvelo::schemas::arrow
