// Members of the `catalogs` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_catalogs(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
