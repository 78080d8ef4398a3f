// Members of the `data` submodule, in roster order.
#include "bindings/data/tables.hpp"
#include "bindings/submodules.hpp"

namespace tarvelo::bindings {

void build_data(PyObject* module) {
    // tables
    add_table_classes(module);
}

}  // namespace tarvelo::bindings
