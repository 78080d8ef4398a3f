// Members of the `signatures` submodule, in roster order.
#include "bindings/signatures/attitude_characterization.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_signatures(PyObject* module) {
    py::add_class(module, "AttitudeCharacterization", py::type_object<bodies::AttitudeCharacterization>());
}

}  // namespace tarvelo::bindings
