#pragma once
// Member groups of the `frames` submodule and the matrix form shared by its functions.
#include <Python.h>

#include "frames/rotations.hpp"

namespace tarvelo::bindings::frames {

// A tuple of three row tuples: the matrix itself, row-major.
[[nodiscard]] PyObject* matrix_rows(const tarvelo::frames::Matrix3& m);

// The rotation-matrix functions that take no epoch, in roster order.
void add_rotation_functions(PyObject* module);

}  // namespace tarvelo::bindings::frames
