#pragma once
// Registration of the NORVA record conversions of the `schemas` submodule.
#include <Python.h>

namespace tarvelo::bindings::schemas {
// norva_data_to_observations, get_norva_residuals.
void add_norva_functions(PyObject* module);
}  // namespace tarvelo::bindings::schemas
