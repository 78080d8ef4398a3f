// Members of the `signatures` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_signatures(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
