#pragma once
// Registration of the ZPQ data-frame conversions of the `schemas` submodule.
#include <Python.h>

namespace tarvelo::bindings::schemas {
// zpq_postgres_df_to_observations, zpq_postgres_elset_df_to_constellation.
void add_zpq_functions(PyObject* module);
}  // namespace tarvelo::bindings::schemas
