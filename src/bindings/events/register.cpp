// Members of the `events` submodule, in roster order.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_events(PyObject* module) {
    py::add_class(module, "CloseApproach", py::type_object<bodies::CloseApproach>());
    py::add_class(module, "ManeuverEvent", py::type_object<bodies::ManeuverEvent>());
    py::add_class(module, "ProximityEvent", py::type_object<bodies::ProximityEvent>());
    py::add_class(module, "ProximityReport", py::type_object<bodies::ProximityReport>());
    py::add_class(module, "SeparationEvent", py::type_object<bodies::SeparationEvent>());
}

}  // namespace tarvelo::bindings
