// Members of the `data` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_data(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
