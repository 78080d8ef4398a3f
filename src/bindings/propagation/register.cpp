// Members of the `propagation` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_propagation(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
