/*
 * Takes over an Arrow C stream exported by a Python object and exposes its columns by name.
 * from_python calls __arrow_c_stream__ and copies the stream struct out of the returned capsule.
 * It marks the capsule's copy released, so only the frame releases the stream. It then checks that
 * the schema is a struct and reads every batch up front, summing their lengths into the height.
 * column finds a schema child by name and gathers that child from each non-empty batch, with its
 * offset and starting row. The destructor releases the batches, then the schema, then the stream.
 */
#include "bindings/schemas/zpq_postgres_frame.hpp"

#include <fmt/format.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "bindings/toolkit/convert.hpp"
#include "bindings/toolkit/guard.hpp"

namespace tarvelo::py::zpq {
namespace {
namespace TARVELO_FILE_LOCAL {

// Uses the producer's last error text when it offers one, and otherwise the strerror text for the
// returned code.
[[noreturn]] void stream_error(ArrowArrayStream& stream, int code) {
    const char* message = stream.get_last_error ? stream.get_last_error(&stream) : nullptr;
    raise(PyExc_ValueError, fmt::format("failed to read the data frame: {}", message ? message : std::strerror(code)));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Nulls the release pointers so the destructor skips structs the producer never filled, for
// example the schema when get_schema fails.
ArrowFrame::ArrowFrame()
    : stream_(std::make_unique<ArrowArrayStream>()), schema_(std::make_unique<ArrowSchema>()) {
    stream_->release = nullptr;
    schema_->release = nullptr;
}

// Leaves the other frame's stream_ and schema_ null, and the destructor's null checks cover that
// case.
ArrowFrame::ArrowFrame(ArrowFrame&& other) noexcept
    : stream_(std::move(other.stream_)),
      schema_(std::move(other.schema_)),
      batches_(std::move(other.batches_)),
      height_(other.height_) {}

ArrowFrame::~ArrowFrame() {
    // Producers may hold Python objects behind their buffers: released with the GIL held.
    for (auto& batch : batches_)
        if (batch->release) batch->release(batch.get());
    if (schema_ && schema_->release) schema_->release(schema_.get());
    if (stream_ && stream_->release) stream_->release(stream_.get());
}

ArrowFrame ArrowFrame::from_python(PyObject* object, const char* parameter) {
    using namespace TARVELO_FILE_LOCAL;
    PyObject* method = PyObject_GetAttrString(object, "__arrow_c_stream__");
    // Only a missing attribute becomes the TypeError below. Any other lookup error is already set
    // and propagates as PythonError.
    if (!method) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonError{};
        PyErr_Clear();
        raise(PyExc_TypeError, fmt::format("argument '{}': '{}' object is not a data frame (it does not export "
                                           "the Arrow C stream interface)",
                                           parameter, type_name(object)));
    }
    Ref held = Ref::steal(method);
    Ref capsule = Ref::steal(PyObject_CallNoArgs(held.get()));
    // A wrong capsule name or a failed call leaves an exception set and a null pointer, which is
    // thrown as PythonError.
    auto* exported = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule.get(), "arrow_array_stream"));
    if (!exported) throw PythonError{};

    ArrowFrame frame;
    // Moving the stream out leaves the capsule a released stream to drop.
    *frame.stream_ = *exported;
    exported->release = nullptr;
    ArrowArrayStream& stream = *frame.stream_;
    if (const int code = stream.get_schema(&stream, frame.schema_.get())) stream_error(stream, code);
    // "+s" is Arrow's struct format: the top-level struct whose children are the columns.
    if (std::string_view(frame.schema_->format) != "+s")
        raise(PyExc_TypeError, fmt::format("argument '{}': the exported stream is not a table (Arrow type {})",
                                           parameter, frame.schema_->format));
    while (true) {
        auto batch = std::make_unique<ArrowArray>();
        batch->release = nullptr;
        // A non-zero code raises. A zero code with the release pointer still null marks the end of
        // the stream.
        if (const int code = stream.get_next(&stream, batch.get())) stream_error(stream, code);
        if (!batch->release) break;  // the end of the stream
        // The height is the sum of the batch lengths, so batches of 3 and 5 rows give a height of
        // 8.
        frame.height_ += batch->length;
        frame.batches_.push_back(std::move(batch));
    }
    return frame;
}

std::optional<ArrowColumn> ArrowFrame::column(std::string_view name) const {
    // Linear search that returns the first child with that name. Children without a name are
    // skipped.
    for (std::int64_t k = 0; k < schema_->n_children; ++k) {
        const ArrowSchema* field = schema_->children[k];
        if (!field->name || name != field->name) continue;
        std::vector<ColumnChunk> chunks;
        std::int64_t first_row = 0;
        for (const auto& batch : batches_) {
            // Skipping empty batches keeps each chunk's first_row strictly ascending. Batch
            // lengths 3, 0, 5 give chunks starting at rows 0 and 3. Index k works for both the
            // schema and the batch because both use the same child order.
            if (batch->length == 0) continue;
            chunks.push_back({batch->children[k], batch->offset, first_row});
            first_row += batch->length;
        }
        return ArrowColumn(field, std::move(chunks), height_);
    }
    return std::nullopt;
}

}  // namespace tarvelo::py::zpq
