#pragma once
// The argument patterns of the frame-class methods: parse, convert in signature order, check
// the vector lengths, run the transform and return the result in the form of the input.
#include <Python.h>

#include <optional>

#include "bindings/enums/enums.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/frames/vector_args.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/borrow.hpp"

namespace tarvelo::bindings::frames {

#define TARVELO_FRAMES_METHOD(NAME) \
    PyObject* NAME(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

// The doc of a `_batch_flat` method (kept for the process): its text signature with `params`
// and the pointer to its list-form twin.
[[nodiscard]] const char* flat_batch_doc(const char* name, const char* list_name, const char* params);

// One position with an optional velocity; `epoch` and `priority` as the signature has them.
struct SingleCall {
    time::ModifiedJulianDate epoch;
    Vector3 position;
    std::optional<Vector3> velocity;
    PerformancePriority priority = PerformancePriority::Speed;
};

// A batch of positions with optional velocities at one epoch.
struct BatchCall {
    time::ModifiedJulianDate epoch;
    BatchArgs vectors;
    PerformancePriority priority = PerformancePriority::Speed;
};

// Signatures (position, velocity), (epoch, position, velocity) or (epoch, position, velocity,
// priority); transform(call) gives FrameVectors or an expected of them.
template <typename Transform>
PyObject* single_method(const py::Signature& s, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                        Transform&& transform) {
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        SingleCall call;
        std::size_t i = 0;
        if (s.params.size() > 2) call.epoch = a.get<time::ModifiedJulianDate>(i++);
        call.position = vector_arg(a, i++);
        call.velocity = optional_vector_arg(a, i++);
        if (s.params.size() > 3) call.priority = a.get<PerformancePriority>(i);
        return vectors_result(or_raise(transform(call)));
    });
}

// Signatures (epoch, positions, velocities) or (epoch, positions, velocities, priority), in
// the list or the flat form; transform(call) gives a FrameBatch or an expected of one.
template <typename Transform>
PyObject* batch_method(const py::Signature& s, bool flat, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       Transform&& transform) {
    return py::guard([&] {
        const auto a = py::parse(s, args, nargs, kwnames);
        BatchCall call{a.get<time::ModifiedJulianDate>(0),
                       flat ? BatchArgs::flat(a, 1, 2, true) : BatchArgs::list(a, 1, 2, true)};
        if (s.params.size() > 3) call.priority = a.get<PerformancePriority>(3);
        call.vectors.check();
        const auto batch = or_raise(transform(call));
        return flat ? flat_result(batch) : list_result(batch);
    });
}

}  // namespace tarvelo::bindings::frames
