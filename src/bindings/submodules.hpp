#pragma once
// The builders of the fourteen submodules; each adds its members in roster order.
#include <Python.h>

namespace tarvelo::bindings {
void build_constants(PyObject* module);
void build_data(PyObject* module);
void build_bodies(PyObject* module);
void build_catalogs(PyObject* module);
void build_enums(PyObject* module);
void build_estimation(PyObject* module);
void build_events(PyObject* module);
void build_time(PyObject* module);
void build_elements(PyObject* module);
void build_frames(PyObject* module);
void build_math(PyObject* module);
void build_propagation(PyObject* module);
void build_schemas(PyObject* module);
void build_signatures(PyObject* module);
}  // namespace tarvelo::bindings
