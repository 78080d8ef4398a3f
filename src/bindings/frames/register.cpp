// Members of the `frames` submodule, in roster order.
#include "bindings/frames/frames.hpp"
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_frames(PyObject* module) { frames::add_rotation_functions(module); }

}  // namespace tarvelo::bindings
