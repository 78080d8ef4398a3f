#pragma once
// A data frame taken over through the Arrow C stream interface: named, typed columns read one
// cell at a time. Any Python object that exports `__arrow_c_stream__` (polars and pandas frames,
// pyarrow tables) is accepted; no data-frame library is linked.
//
// The frame owns the exported batches and releases them, under the GIL, when destroyed. Reading
// cells touches only the immutable exported buffers, so worker threads may read concurrently
// with the GIL released.
#include <Python.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/schemas/arrow_c_data.hpp"

namespace tarvelo::py::zpq {

// One cell. Numbers are booleans (1 or 0), integers of every width, 32- and 64-bit floats and
// the raw counts of dates, times and durations; date-times keep their count and unit. Cells of
// other types (16-bit floats, lists, structures, binary, dictionary-encoded values, decimals)
// are Other and carry only their display text.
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
    ArrowColumn(const ArrowSchema* schema, std::vector<ColumnChunk> chunks, std::int64_t height)
        : schema_(schema), chunks_(std::move(chunks)), height_(height) {}
    // The cell of `row`, or the reason it cannot be read (a row outside the column).
    [[nodiscard]] std::expected<Cell, std::string> cell(std::int64_t row) const;

private:
    const ArrowSchema* schema_;
    std::vector<ColumnChunk> chunks_;
    std::int64_t height_;
};

class ArrowFrame {
public:
    // Takes the stream `object.__arrow_c_stream__()` exports and reads all its batches; GIL
    // held. An object without the interface, or whose stream is not a table of named columns,
    // raises TypeError naming `parameter`; an error of the exporter propagates unchanged.
    [[nodiscard]] static ArrowFrame from_python(PyObject* object, const char* parameter);

    ArrowFrame(ArrowFrame&&) noexcept;
    ArrowFrame& operator=(ArrowFrame&&) = delete;
    ~ArrowFrame();

    [[nodiscard]] std::int64_t height() const { return height_; }
    // The column of that exact name, or nothing.
    [[nodiscard]] std::optional<ArrowColumn> column(std::string_view name) const;

private:
    ArrowFrame();
    std::unique_ptr<ArrowArrayStream> stream_;
    std::unique_ptr<ArrowSchema> schema_;
    std::vector<std::unique_ptr<ArrowArray>> batches_;
    std::int64_t height_ = 0;
};

}  // namespace tarvelo::py::zpq
