#pragma once
#include <Python.h>

namespace tarvelo::bindings {

// Imports `logging`, installs the forwarding logger once per process (setting
// the maximum level to info) and, when this call installed it, registers
// mark_interpreter_finalizing with atexit.
void install_log_bridge(PyObject* module);

// get_native_log_level / set_native_log_level, added to `_tarvelo` last.
void add_log_level_functions(PyObject* module);

}  // namespace tarvelo::bindings
