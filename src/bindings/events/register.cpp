// Members of the `events` submodule, in roster order.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/events/access_classes.hpp"
#include "bindings/events/burn_dispersion.hpp"
#include "bindings/events/pc_classes.hpp"
#include "bindings/events/uct_validity_report.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_events(PyObject* module) {
    py::add_class(module, "CloseApproach", py::type_object<bodies::CloseApproach>());
    py::add_class(module, "CloseApproachReport", py::type_object<bodies::CloseApproachReport>());
    py::add_class(module, "CoverageGrid", py::type_object<events::CoverageGrid>());
    py::add_class(module, "FieldOfViewCandidate", py::type_object<bodies::FieldOfViewCandidate>());
    py::add_class(module, "FieldOfViewReport", py::type_object<bodies::FieldOfViewReport>());
    py::add_class(module, "HorizonAccess", py::type_object<bodies::HorizonAccess>());
    py::add_class(module, "HorizonAccessReport", py::type_object<bodies::HorizonAccessReport>());
    py::add_class(module, "BurnDispersion", py::type_object<events::BurnDispersion>());
    py::add_class(module, "ManeuverEvent", py::type_object<bodies::ManeuverEvent>());
    py::add_class(module, "ManeuverReport", py::type_object<bodies::ManeuverReport>());
    py::add_class(module, "MonteCarloPcSettings", py::type_object<events::MonteCarloPcSettings>());
    py::add_class(module, "MonteCarloPcResult", py::type_object<events::MonteCarloPcResult>());
    py::add_class(module, "PcReport", py::type_object<events::PcReport>());
    py::add_class(module, "PcSensitivitySettings", py::type_object<events::PcSensitivitySettings>());
    py::add_class(module, "PcSensitivity", py::type_object<events::PcSensitivity>());
    py::add_class(module, "ProximityEvent", py::type_object<bodies::ProximityEvent>());
    py::add_class(module, "ProximityReport", py::type_object<bodies::ProximityReport>());
    py::add_class(module, "SensorAccess", py::type_object<bodies::SensorAccess>());
    py::add_class(module, "SensorAccessReport", py::type_object<bodies::SensorAccessReport>());
    py::add_class(module, "SensorPlacementReport", py::type_object<events::SensorPlacementReport>());
    py::add_class(module, "SeparationEvent", py::type_object<bodies::SeparationEvent>());
    py::add_class(module, "UCTValidityReport", py::type_object<estimation::UCTValidityReport>());
}

}  // namespace tarvelo::bindings
