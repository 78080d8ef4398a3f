#pragma once
// Member groups of the `frames` submodule and the helpers its bindings share.
#include <Python.h>

#include <expected>
#include <span>

#include "bindings/toolkit/records.hpp"
#include "frames/rotations.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bindings::frames {

// A tuple of three row tuples: the matrix itself, row-major.
[[nodiscard]] PyObject* matrix_rows(const tarvelo::frames::Matrix3& m);

// The epoch in `system` as a float MJD; ValueError with the time error's text on failure.
[[nodiscard]] double mjd_in(const time::ModifiedJulianDate& epoch, time::TimeSystem system);

// A plain value passes; a failed result raises ValueError with the error's display text.
template <typename T>
T or_raise(T value) {
    return value;
}
template <typename T, typename E>
T or_raise(std::expected<T, E> result) {
    if (!result) py::raise_value_error(result.error());
    return std::move(*result);
}

// Module-level function tables, each entry living for the process.
[[nodiscard]] std::span<PyMethodDef> rotation_functions();
[[nodiscard]] std::span<PyMethodDef> epoch_functions();
[[nodiscard]] std::span<PyMethodDef> ric_functions();

}  // namespace tarvelo::bindings::frames
