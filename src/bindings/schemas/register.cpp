// Members of the `schemas` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_schemas(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
