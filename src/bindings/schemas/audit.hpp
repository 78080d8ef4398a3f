#pragma once
// Registration of the audits of NORVA observation sources in the `schemas` submodule.
#include <Python.h>

namespace tarvelo::bindings::schemas {
// audit_norva_optical, audit_norva_radar, audit_norva_doa, audit_norva_sensors.
void add_audit_functions(PyObject* module);
}  // namespace tarvelo::bindings::schemas
