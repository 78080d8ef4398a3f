/*
 * Converts the vector arguments of the frame bindings between Python values and native triples.
 * BatchArgs::list or BatchArgs::flat reads the positions and the optional velocities. check() then
 * splits flat buffers into triples and enforces equal counts, and velocity_span hands the
 * velocities to the core. Results go back through vectors_result, list_result or flat_result: each
 * builds a two-tuple whose second item is None when there are no velocities. In the flat form,
 * positions stay empty until check() runs, so check() must come before any use of them.
 */
#include "bindings/frames/vector_args.hpp"

#include <fmt/format.h>

#include "bindings/toolkit/guard.hpp"

namespace tarvelo::bindings::frames {
namespace {
namespace TARVELO_FILE_LOCAL {

// With 7 doubles this raises ValueError naming the parameter. With 6 doubles it yields two
// triples, flat[0..2] and flat[3..5]. An empty buffer yields no triples.
std::vector<Vector3> split_flat_triples(const char* name, const std::vector<double>& flat) {
    if (flat.size() % 3 != 0)
        py::raise(PyExc_ValueError, fmt::format("{} length ({}) must be a multiple of 3 (flattened [x, y, z] triples)",
                                                name, flat.size()));
    std::vector<Vector3> out(flat.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]};
    return out;
}

// This is the inverse of split_flat_triples. Reserving 3 × count slots up front means the inserts
// never reallocate.
std::vector<double> flatten_triples(const std::vector<Vector3>& triples) {
    std::vector<double> out;
    out.reserve(3 * triples.size());
    for (const Vector3& v : triples) out.insert(out.end(), {v.x(), v.y(), v.z()});
    return out;
}

// PyList_SetItem steals the reference that to_py returns, so no item needs a decref. The caller
// receives the list as a new reference.
PyObject* tuple_list(const std::vector<Vector3>& triples) {
    py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(triples.size())));
    for (std::size_t i = 0; i < triples.size(); ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), py::to_py(triples[i]));
    return list.release();
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The span views the velocities vector without copying it, so this BatchArgs must outlive every
// use of the span.
tarvelo::frames::OptionalVelocities BatchArgs::velocity_span() const {
    if (!velocities) return std::nullopt;
    return std::span<const Vector3>(*velocities);
}

// Velocities are read when they are required or when the argument is not None. If they are
// optional and None, velocities stays nullopt.
BatchArgs BatchArgs::list(const py::Args& a, std::size_t positions, std::size_t velocities,
                          bool optional_velocities) {
    BatchArgs out;
    out.positions = a.get<std::vector<Vector3>>(positions);
    if (!optional_velocities || a[velocities] != Py_None)
        out.velocities = a.get<std::vector<Vector3>>(velocities);
    return out;
}

// Same rule as list, but the raw doubles are kept in private buffers until check() splits them.
BatchArgs BatchArgs::flat(const py::Args& a, std::size_t positions, std::size_t velocities,
                          bool optional_velocities) {
    BatchArgs out;
    out.flat_ = true;
    out.flat_positions_ = a.get<std::vector<double>>(positions);
    if (!optional_velocities || a[velocities] != Py_None)
        out.flat_velocities_ = a.get<std::vector<double>>(velocities);
    return out;
}

// In list form only the counts are compared. In flat form the buffers are split first, so a length
// error names the parameter. For example, 6 position floats and 9 velocity floats give 2 against 3
// triples, and check() raises ValueError.
void BatchArgs::check() {
    using namespace TARVELO_FILE_LOCAL;
    if (!flat_) {
        if (velocities && velocities->size() != positions.size())
            py::raise(PyExc_ValueError, fmt::format("velocities length ({}) must match positions length ({})",
                                                    velocities->size(), positions.size()));
        return;
    }
    positions = split_flat_triples("positions", flat_positions_);
    if (flat_velocities_) velocities = split_flat_triples("velocities", *flat_velocities_);
    if (velocities && velocities->size() != positions.size())
        py::raise(PyExc_ValueError, fmt::format("velocities triple count ({}) must match positions triple count ({})",
                                                velocities->size(), positions.size()));
}

// None gets its own new reference, just as the converted position is a new object.
PyObject* vectors_result(const FrameVectors& v) {
    return py::make_tuple({py::to_py(v.position), v.velocity ? py::to_py(*v.velocity) : Py_NewRef(Py_None)});
}

PyObject* list_result(const FrameBatch& batch) {
    using namespace TARVELO_FILE_LOCAL;
    return py::make_tuple({tuple_list(batch.positions),
                           batch.velocities ? tuple_list(*batch.velocities) : Py_NewRef(Py_None)});
}

PyObject* flat_result(const FrameBatch& batch) {
    using namespace TARVELO_FILE_LOCAL;
    return py::make_tuple({py::to_py(flatten_triples(batch.positions)),
                           batch.velocities ? py::to_py(flatten_triples(*batch.velocities)) : Py_NewRef(Py_None)});
}

}  // namespace tarvelo::bindings::frames
