// Members of the `time` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_time(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
