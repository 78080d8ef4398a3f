// Members of the `events` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_events(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
