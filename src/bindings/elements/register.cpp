// Members of the `elements` submodule, in roster order.
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_elements(PyObject* module) {
    // Classes, then functions.

    // Constants, after the classes and functions.
    py::add_member(module, "DEFAULT_WAYPOINT_POSITION_TOLERANCE", py::to_py(0.05));
    py::add_member(module, "DEFAULT_WAYPOINT_VELOCITY_TOLERANCE", py::to_py(5e-05));
}

}  // namespace tarvelo::bindings
