#pragma once
// The argument patterns of the frame-class methods: parse, convert in signature order, check
// the vector lengths, run the transform and return the result in the form of the input.
#include <Python.h>

#include <optional>

#include "bindings/enums/enums.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/frames/vector_args.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/borrow.hpp"
#include "bindings/toolkit/entry.hpp"

namespace tarvelo::bindings::frames {

// The doc of a `_batch_flat` method (kept for the process): the pointer to its list-form twin.
[[nodiscard]] const char* flat_twin_doc(const char* list_name);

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

// Body of a method with parameters (position, velocity), (epoch, position, velocity) or
// (epoch, position, velocity, priority); Transform(call) gives FrameVectors or an expected of them.
template <auto Transform>
PyObject* single_body(PyObject*, const py::Args& a) {
    SingleCall call;
    std::size_t i = 0;
    if (a.size() > 2) call.epoch = a.get<time::ModifiedJulianDate>(i++);
    call.position = a.get<Vector3>(i++);
    call.velocity = a.get<std::optional<Vector3>>(i++);
    if (a.size() > 3) call.priority = a.get<PerformancePriority>(i);
    return vectors_result(py::value_or_raise(Transform(call)));
}

// Body of a method with parameters (epoch, positions, velocities) or (epoch, positions,
// velocities, priority), in the list or the flat form; Transform(call) gives a FrameBatch or an
// expected of one.
template <auto Transform, bool Flat>
PyObject* batch_body(PyObject*, const py::Args& a) {
    BatchCall call{a.get<time::ModifiedJulianDate>(0),
                   Flat ? BatchArgs::flat(a, 1, 2, true) : BatchArgs::list(a, 1, 2, true)};
    if (a.size() > 3) call.priority = a.get<PerformancePriority>(3);
    call.vectors.check();
    const auto batch = py::value_or_raise(Transform(call));
    return Flat ? flat_result(batch) : list_result(batch);
}

}  // namespace tarvelo::bindings::frames
