// Members of the `bodies` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_bodies(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
