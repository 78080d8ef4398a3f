#pragma once
// Registration pieces of the `elements` submodule.
#include <Python.h>

namespace tarvelo::bindings::elements {
// The GeodeticGrid class: static builders of ground-site meshes.
PyTypeObject* geodetic_grid_type();
// is_land, mean_motion_from_semi_major_axis, semi_major_axis_from_mean_motion, brouwer_to_kozai, kozai_to_brouwer.
void add_functions(PyObject* module);
}  // namespace tarvelo::bindings::elements
