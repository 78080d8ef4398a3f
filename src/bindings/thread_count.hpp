#pragma once
#include <Python.h>

namespace tarvelo::bindings {
// set_thread_count / get_thread_count, added to `_tarvelo`.
void add_thread_count_functions(PyObject* module);
}  // namespace tarvelo::bindings
