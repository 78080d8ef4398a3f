// The `enums` submodule: every enumeration class, in roster order.
#include "bindings/enums/enums.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

void build_enums(PyObject* module) {
    py::add_class(module, "CDMCovarianceMethod", py::enum_type<schemas::CDMCovarianceMethod>());
    py::add_class(module, "CDMManeuverable", py::enum_type<schemas::CDMManeuverable>());
    py::add_class(module, "CelestialBody", py::enum_type<bodies::CelestialBody>());
    py::add_class(module, "Classification", py::enum_type<elements::Classification>());
    py::add_class(module, "CorrectorForm", py::enum_type<propagation::CorrectorForm>());
    py::add_class(module, "CoverageMetric", py::enum_type<events::CoverageMetric>());
    py::add_class(module, "CovarianceType", py::enum_type<estimation::CovarianceType>());
    py::add_class(module, "CreditKind", py::enum_type<events::CreditKind>());
    py::add_class(module, "DataRefreshMode", py::enum_type<data::DataRefreshMode>());
    py::add_class(module, "DevicePreference", py::enum_type<parallel::DevicePreference>());
    py::add_class(module, "DragModel", py::enum_type<bodies::DragModel>());
    py::add_class(module, "EarthGravityModel", py::enum_type<bodies::EarthGravityModel>());
    py::add_class(module, "EphemerisSource", py::enum_type<bodies::EphemerisSource>());
    py::add_class(module, "IntegratorType", py::enum_type<propagation::IntegratorType>());
    py::add_class(module, "InterpolationMethod", py::enum_type<schemas::InterpolationMethod>());
    py::add_class(module, "KeplerianType", py::enum_type<elements::KeplerianType>());
    py::add_class(module, "MeanElementTheory", py::enum_type<schemas::MeanElementTheory>());
    py::add_class(module, "NutationModel", py::enum_type<frames::NutationModel>());
    py::add_class(module, "OEMFormat", py::enum_type<schemas::OEMFormat>());
    py::add_class(module, "OrbitRegime", py::enum_type<elements::OrbitRegime>());
    py::add_class(module, "PcSampleMotion", py::enum_type<events::PcSampleMotion>());
    py::add_class(module, "PerformancePriority", py::enum_type<PerformancePriority>());
    py::add_class(module, "ReferenceFrame", py::enum_type<frames::ReferenceFrame>());
    py::add_class(module, "RelativeFrame", py::enum_type<frames::RelativeFrame>());
    py::add_class(module, "ResamplingStrategy", py::enum_type<estimation::ResamplingStrategy>());
    py::add_class(module, "SensorOptimizer", py::enum_type<events::SensorOptimizer>());
    py::add_class(module, "TimeSystem", py::enum_type<time::TimeSystem>());
    py::add_class(module, "UCTIODMethod", py::enum_type<estimation::UCTIODMethod>());
    py::add_class(module, "UCTValidity", py::enum_type<estimation::UCTValidity>());
}

}  // namespace tarvelo::bindings
