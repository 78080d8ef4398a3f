// Members of the `frames` submodule, in roster order.
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_frames(PyObject* /*module*/) {}

}  // namespace tarvelo::bindings
