// Members of the `math` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_math(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
