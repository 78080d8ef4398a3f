// Members of the `elements` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_elements(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
