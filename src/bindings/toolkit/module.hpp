#pragma once
// Adding members to a module: the name is appended to __all__ first, then
// the attribute is set.
#include <Python.h>

#include "bindings/toolkit/ref.hpp"
#include "bindings/toolkit/type_builder.hpp"

namespace tarvelo::py {

// Adds `value` (a new reference, stolen) under `name`.
void add_member(PyObject* module, const char* name, PyObject* value);

// Adds a built-in function bound to `module`; `def` (a row of the entry table) must live for the process.
void add_function(PyObject* module, PyMethodDef* def);

// Adds a class whose type is created on first need.
inline void add_class(PyObject* module, const char* name, PyTypeObject* type) {
    if (!type) throw PythonError{};
    add_member(module, name, Py_NewRef(reinterpret_cast<PyObject*>(type)));
}


}  // namespace tarvelo::py
