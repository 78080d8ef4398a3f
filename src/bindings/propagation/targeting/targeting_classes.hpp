#pragma once
// The Python classes of burn targeting.
#include "bindings/toolkit/type_builder.hpp"
#include "propagation/targeting/clohessy_wiltshire.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<propagation::ClohessyWiltshireModel> { static PyTypeObject* build(); };

}  // namespace tarvelo::py

namespace tarvelo::bindings {
// next_relative_tangent_epoch, next_relative_node_epoch, hill_velocity_from_ric, ric_velocity_from_hill.
void add_relative_motion_functions(PyObject* module);
}  // namespace tarvelo::bindings
