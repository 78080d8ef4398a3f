// Members of the `estimation` submodule, in roster order.
#include "bindings/estimation/classes.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_estimation(PyObject* module) {
    py::add_class(module, "CovarianceMatrix", py::type_object<elements::CovarianceMatrix>());
}

}  // namespace tarvelo::bindings
