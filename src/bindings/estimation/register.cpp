// Members of the `estimation` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_estimation(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
