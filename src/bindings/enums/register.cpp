// The `enums` submodule: every enumeration class, in roster order.
#include "bindings/enums/enums.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_enums(PyObject* module) {
    py::add_class(module, "Classification", py::enum_type<elements::Classification>());
    py::add_class(module, "CovarianceType", py::enum_type<estimation::CovarianceType>());
    py::add_class(module, "DataRefreshMode", py::enum_type<data::DataRefreshMode>());
    py::add_class(module, "DevicePreference", py::enum_type<parallel::DevicePreference>());
    py::add_class(module, "EarthGravityModel", py::enum_type<bodies::EarthGravityModel>());
    py::add_class(module, "KeplerianType", py::enum_type<elements::KeplerianType>());
    py::add_class(module, "NutationModel", py::enum_type<frames::NutationModel>());
    py::add_class(module, "PerformancePriority", py::enum_type<PerformancePriority>());
    py::add_class(module, "ReferenceFrame", py::enum_type<frames::ReferenceFrame>());
    py::add_class(module, "RelativeFrame", py::enum_type<frames::RelativeFrame>());
    py::add_class(module, "TimeSystem", py::enum_type<time::TimeSystem>());
}

}  // namespace tarvelo::bindings
