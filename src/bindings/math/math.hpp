#pragma once
// The member groups of the `math` submodule, added by build_math in roster order.
#include <Python.h>

namespace tarvelo::bindings::math {
void add_functions(PyObject* module);      // statistics, angles, safe functions, regression
void add_chebyshev(PyObject* module);      // fit_chebyshev, fit_chebyshev_multi, eval_chebyshev
void add_hermite_endpoint(PyObject* module);
void add_interpolation(PyObject* module);  // Hermite and four-point barycentric
}  // namespace tarvelo::bindings::math
