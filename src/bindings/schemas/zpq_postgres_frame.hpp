#pragma once
// A data frame taken over through the Arrow C stream interface: named, typed columns read one
// cell at a time (schemas/arrow). Any Python object that exports `__arrow_c_stream__` (polars
// and pandas frames, pyarrow tables) is accepted; no data-frame library is linked.
//
// The frame owns the exported batches and releases them, under the GIL, when destroyed. Reading
// cells touches only the immutable exported buffers, so worker threads may read concurrently
// with the GIL released.
#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schemas/arrow/arrow_c_data.hpp"
#include "schemas/arrow/arrow_column.hpp"

namespace tarvelo::py::zpq {

using schemas::arrow::ArrowColumn;
using schemas::arrow::Cell;
using schemas::arrow::ColumnChunk;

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
