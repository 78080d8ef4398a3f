// The `enums` submodule: every enumeration class, in roster order.
#include "bindings/enums/enums.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

// Fills the enums submodule by attaching each class under its Python attribute name, one add_class
// call per line. Adding an enumeration takes a spec or class binding plus one line here.
void build_enums(PyObject* module) {
    // Entries fetched with type_object are classes built by a ClassBinding, among them
    // SDAMissionEffect, SensorPlatform and SensorTaskType, whose builders are shown. Entries
    // fetched with enum_type are the types described by an EnumSpec.
    py::add_class(module, "AdmissibleRegionSampling", py::type_object<estimation::AdmissibleRegionSampling>());
    py::add_class(module, "AssociationConfidence", py::enum_type<bodies::AssociationConfidence>());
    py::add_class(module, "BLSTerminationReason", py::enum_type<estimation::BLSTerminationReason>());
    py::add_class(module, "BurnExecutionMode", py::enum_type<events::BurnExecutionMode>());
    py::add_class(module, "CDMCovarianceMethod", py::enum_type<schemas::CDMCovarianceMethod>());
    py::add_class(module, "CDMManeuverable", py::enum_type<schemas::CDMManeuverable>());
    py::add_class(module, "CelestialBody", py::enum_type<bodies::CelestialBody>());
    py::add_class(module, "NorvaObservationType", py::enum_type<estimation::NorvaObservationType>());
    py::add_class(module, "Classification", py::enum_type<elements::Classification>());
    // CorrectionStage, ManeuverObjective, RelativeEvent and TargetDirection are all specced
    // through labelled, so in Python they support equality but no ordering, and they hash by code.
    py::add_class(module, "CorrectionStage", py::enum_type<propagation::CorrectionStage>());
    py::add_class(module, "CorrectorForm", py::enum_type<propagation::CorrectorForm>());
    py::add_class(module, "CoverageMetric", py::enum_type<events::CoverageMetric>());
    py::add_class(module, "CovarianceType", py::enum_type<elements::CovarianceType>());
    py::add_class(module, "CreditKind", py::enum_type<events::CreditKind>());
    py::add_class(module, "DataRefreshMode", py::enum_type<data::DataRefreshMode>());
    py::add_class(module, "DevicePreference", py::enum_type<parallel::DevicePreference>());
    py::add_class(module, "DragModel", py::enum_type<bodies::DragModel>());
    py::add_class(module, "EarthGravityModel", py::enum_type<bodies::EarthGravityModel>());
    py::add_class(module, "EphemerisSource", py::enum_type<bodies::EphemerisSource>());
    // The namespaces vary from line to line (estimation, events, schemas, bodies, frames,
    // elements, time, data, parallel). Each template argument must name the same C++ type its
    // binding specialization was written for.
    py::add_class(module, "EstimationFilterMode", py::enum_type<estimation::EstimationFilterMode>());
    py::add_class(module, "HBRShape", py::enum_type<events::HBRShape>());
    py::add_class(module, "IntegratorType", py::enum_type<propagation::IntegratorType>());
    py::add_class(module, "InterceptEndgame", py::enum_type<events::InterceptEndgame>());
    py::add_class(module, "InterpolationMethod", py::enum_type<schemas::InterpolationMethod>());
    py::add_class(module, "KeplerianType", py::enum_type<elements::KeplerianType>());
    py::add_class(module, "LaunchInterceptMode", py::enum_type<events::LaunchInterceptMode>());
    py::add_class(module, "LaunchScenarioKind", py::enum_type<events::LaunchScenarioKind>());
    py::add_class(module, "ManeuverObjective", py::enum_type<propagation::ManeuverObjective>());
    py::add_class(module, "MeanElementTheory", py::enum_type<schemas::MeanElementTheory>());
    py::add_class(module, "NutationModel", py::enum_type<frames::NutationModel>());
    py::add_class(module, "OEMFormat", py::enum_type<schemas::OEMFormat>());
    py::add_class(module, "OrbitDeterminationQuality", py::enum_type<estimation::OrbitDeterminationQuality>());
    py::add_class(module, "OrbitRegime", py::enum_type<elements::OrbitRegime>());
    py::add_class(module, "PcSampleMotion", py::enum_type<events::PcSampleMotion>());
    // PerformancePriority is written without a sub-namespace. The attribute name given here
    // matches the .name in its spec.
    py::add_class(module, "PerformancePriority", py::enum_type<PerformancePriority>());
    py::add_class(module, "ReferenceFrame", py::enum_type<frames::ReferenceFrame>());
    py::add_class(module, "RelativeEvent", py::enum_type<propagation::RelativeEvent>());
    // RelativeOrbitFamily's class carries more than the plain enumerations: the static methods all
    // and from_string, and the is_pure_coast property.
    py::add_class(module, "RelativeOrbitFamily", py::enum_type<propagation::RelativeOrbitFamily>());
    py::add_class(module, "RelativeFrame", py::enum_type<frames::RelativeFrame>());
    py::add_class(module, "ResamplingStrategy", py::enum_type<estimation::ResamplingStrategy>());
    // SDAMissionEffect comes through type_object because its binding builds a full class with
    // factory methods and per-variant getters rather than an EnumSpec.
    py::add_class(module, "SDAMissionEffect", py::type_object<events::SDAMissionEffect>());
    py::add_class(module, "SensorDowntimeStrategy", py::enum_type<events::SensorDowntimeStrategy>());
    py::add_class(module, "SensorOptimizer", py::enum_type<events::SensorOptimizer>());
    py::add_class(module, "SensorTaskProvenance", py::enum_type<events::SensorTaskProvenance>());
    // SensorPlatform's class is built under the qualified name tarvelo.enums.SensorPlatform, yet
    // it is attached here under the bare attribute name SensorPlatform.
    py::add_class(module, "SensorPlatform", py::type_object<events::SensorPlatform>());
    py::add_class(module, "SensorSlotSelectionHeuristic", py::enum_type<events::SensorSlotSelectionHeuristic>());
    py::add_class(module, "TargetDirection", py::enum_type<propagation::TargetDirection>());
    // SensorTaskType, like SDAMissionEffect, holds a variant with parameters, so it is fetched
    // with type_object.
    py::add_class(module, "SensorTaskType", py::type_object<events::SensorTaskType>());
    py::add_class(module, "TimeSystem", py::enum_type<time::TimeSystem>());
    py::add_class(module, "TrackletFormation", py::type_object<estimation::TrackletFormation>());
    py::add_class(module, "TrackletModality", py::enum_type<estimation::TrackletModality>());
    py::add_class(module, "TrackletOrphanReason", py::enum_type<estimation::TrackletOrphanReason>());
    // The eight UCT entries use both kinds. Expansion method, pair blocking, pair scoring and span
    // assembly come through type_object; IOD method, observability, refinement and validity come
    // through enum_type.
    py::add_class(module, "UCTExpansionMethod", py::type_object<estimation::UCTExpansionMethod>());
    py::add_class(module, "UCTIODMethod", py::enum_type<estimation::UCTIODMethod>());
    py::add_class(module, "UCTPairBlocking", py::type_object<estimation::UCTPairBlocking>());
    py::add_class(module, "UCTPairScoring", py::type_object<estimation::UCTPairScoring>());
    py::add_class(module, "UCTSpanAssembly", py::type_object<estimation::UCTSpanAssembly>());
    py::add_class(module, "UCTObservability", py::enum_type<estimation::UCTObservability>());
    py::add_class(module, "UCTRefinementMethod", py::enum_type<estimation::UCTRefinementMethod>());
    py::add_class(module, "UCTValidity", py::enum_type<estimation::UCTValidity>());
}

}  // namespace tarvelo::bindings
