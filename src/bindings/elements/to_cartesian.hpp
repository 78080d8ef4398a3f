#pragma once
// The `to_cartesian(epoch, frame, mu)` method shared by the element-set classes.
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {

// The row of the element set T's `to_cartesian` method.
template <typename T>
PyMethodDef to_cartesian_entry(const char* doc) {
    return method<"to_cartesian", [](PyObject* self, time::ModifiedJulianDate epoch, frames::ReferenceFrame frame,
                                     double mu) { return copy_of<T>(self).to_cartesian(epoch, frame, mu); }>(
        {req("epoch"), req("frame"), req("mu")}, doc);
}

}  // namespace tarvelo::py
