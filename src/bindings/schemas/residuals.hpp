#pragma once
// Registration of the record and data-frame conversions of the `schemas` submodule.
#include <Python.h>

namespace tarvelo::bindings::schemas {
// norva_data_to_observations, get_norva_residuals.
void add_norva_functions(PyObject* module);
// zpq_postgres_df_to_observations, zpq_postgres_elset_df_to_constellation.
void add_zpq_functions(PyObject* module);
}  // namespace tarvelo::bindings::schemas
