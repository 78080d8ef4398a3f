// Members of the `time` submodule, in roster order.
#include "bindings/submodules.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_time(PyObject* module) {
    py::add_class(module, "ModifiedJulianDate", py::type_object<time::ModifiedJulianDate>());
    py::add_class(module, "TimeSpan", py::type_object<time::TimeSpan>());
    py::add_class(module, "CalendarComponents", py::type_object<time::CalendarComponents>());
}

}  // namespace tarvelo::bindings
