// Members of the `catalogs` submodule, in roster order.
#include "bindings/catalogs/tle_catalog.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_catalogs(PyObject* module) {
    py::add_class(module, "TLECatalog", py::type_object<catalogs::TLECatalog>());
}

}  // namespace tarvelo::bindings
