/*
 * Declares which binding supplies the Python class of each core enumeration exposed to Python.
 * Plain enumerations specialise EnumBinding with a spec() that returns a lasting EnumSpec
 * reference, defined in the per-group .cpp files. Enumerations whose members carry data specialise
 * ClassBinding with a build() that returns the finished PyTypeObject. The includes above bring in
 * every core type named here. C++ requires an explicit specialisation to be declared before any
 * use that would instantiate the primary template, so this header must be visible wherever these
 * types go through EnumBinding or ClassBinding.
 */
#pragma once
// The enumeration bindings: each core enumeration's Python class, so that
// any binding can take or return it through py::extract / py::to_py.
#include "bindings/toolkit/enum_class.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/atmosphere/drag_model.hpp"
#include "bodies/celestial_body.hpp"
#include "bodies/ephemeris_source.hpp"
#include "bodies/gravity/earth_gravity_model.hpp"
#include "bodies/sensor/association_confidence.hpp"
#include "common/performance_priority.hpp"
#include "data/data_refresh_mode.hpp"
#include "elements/classification.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/orbit_regime.hpp"
#include "estimation/batch_least_squares/bls_termination_reason.hpp"
#include "elements/covariance_type.hpp"
#include "estimation/filters/estimation_filter_mode.hpp"
#include "estimation/norva_observation_type.hpp"
#include "estimation/batch_least_squares/orbit_determination_quality.hpp"
#include "estimation/filters/resampling_strategy.hpp"
#include "estimation/tracklets/tracklet_formation_config.hpp"
#include "estimation/tracklets/tracklet_modality.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/tracklets/tracklet_orphan_reason.hpp"
#include "estimation/uct/expansion/uct_expansion_method.hpp"
#include "estimation/uct/uct_observability.hpp"
#include "estimation/uct/pair_blocking/uct_pair_blocking.hpp"
#include "estimation/uct/grouping/uct_pair_scoring.hpp"
#include "estimation/uct/refinement/uct_refinement_method.hpp"
#include "estimation/uct/grouping/uct_span_assembly.hpp"
#include "estimation/uct/uct_iod_method.hpp"
#include "estimation/uct/uct_validity.hpp"
#include "events/coverage_metric.hpp"
#include "events/credit_kind.hpp"
#include "events/launch/burn_execution_mode.hpp"
#include "events/launch/intercept_endgame.hpp"
#include "events/launch/launch_intercept_mode.hpp"
#include "events/launch/launch_scenario_kind.hpp"
#include "events/probability_of_collision/pc_sample_motion.hpp"
#include "events/probability_of_collision/hbr_shape.hpp"
#include "events/sensor_optimizer.hpp"
#include "events/sensor_schedule/sda_mission_effect.hpp"
#include "events/sensor_schedule/sensor_downtime_strategy.hpp"
#include "events/sensor_schedule/sensor_platform.hpp"
#include "events/sensor_schedule/sensor_slot_selection_heuristic.hpp"
#include "events/sensor_schedule/sensor_task_provenance.hpp"
#include "events/sensor_schedule/sensor_task_type.hpp"
#include "frames/nutation_model.hpp"
#include "frames/reference_frame.hpp"
#include "frames/relative_frame.hpp"
#include "parallel/device_preference.hpp"
#include "propagation/corrector_form.hpp"
#include "propagation/integrator_type.hpp"
#include "propagation/rpo/relative_orbit_family.hpp"
#include "propagation/targeting/correction_stage.hpp"
#include "propagation/targeting/maneuver_objective.hpp"
#include "propagation/targeting/relative_event.hpp"
#include "propagation/targeting/target_direction.hpp"
#include "schemas/cdm_covariance_method.hpp"
#include "schemas/cdm_maneuverable.hpp"
#include "schemas/interpolation_method.hpp"
#include "schemas/mean_element_theory.hpp"
#include "schemas/oem_format.hpp"
#include "time/time_system.hpp"

namespace tarvelo::py {

// ReferenceFrame is also the type that CovarianceType.Inertial takes as its frame argument.
template <> struct EnumBinding<time::TimeSystem> { static EnumSpec& spec(); };
template <> struct EnumBinding<frames::ReferenceFrame> { static EnumSpec& spec(); };
// DevicePreference and DataRefreshMode share one definition file, where each spec() builds its
// EnumSpec once and returns the same reference on every call.
template <> struct EnumBinding<parallel::DevicePreference> { static EnumSpec& spec(); };
template <> struct EnumBinding<data::DataRefreshMode> { static EnumSpec& spec(); };
template <> struct EnumBinding<PerformancePriority> { static EnumSpec& spec(); };
// These two are defined together. KeplerianType's member values come from the ephemeris-type code
// rather than the table default.
template <> struct EnumBinding<elements::KeplerianType> { static EnumSpec& spec(); };
template <> struct EnumBinding<elements::Classification> { static EnumSpec& spec(); };
template <> struct EnumBinding<frames::RelativeFrame> { static EnumSpec& spec(); };
// Defined in its own file, with a get_name doc but no get_value doc.
template <> struct EnumBinding<frames::NutationModel> { static EnumSpec& spec(); };
// CovarianceType stays a plain EnumSpec even though its inertial values carry a frame, because the
// frame is folded into the core value's code. Its spec adds Inertial(frame), is_inertial and
// get_inertial_frame through extra_methods instead of using a ClassBinding.
template <> struct EnumBinding<elements::CovarianceType> { static EnumSpec& spec(); };
template <> struct EnumBinding<bodies::EarthGravityModel> { static EnumSpec& spec(); };
// DragModel, EphemerisSource, IntegratorType and CorrectorForm are defined together, each with
// both a get_name doc and a get_value doc.
template <> struct EnumBinding<bodies::DragModel> { static EnumSpec& spec(); };
template <> struct EnumBinding<bodies::EphemerisSource> { static EnumSpec& spec(); };
template <> struct EnumBinding<propagation::IntegratorType> { static EnumSpec& spec(); };
template <> struct EnumBinding<propagation::CorrectorForm> { static EnumSpec& spec(); };
template <> struct EnumBinding<bodies::CelestialBody> { static EnumSpec& spec(); };
// These three share a definition file; the first two document their names as CCSDS message tokens.
template <> struct EnumBinding<schemas::MeanElementTheory> { static EnumSpec& spec(); };
template <> struct EnumBinding<schemas::InterpolationMethod> { static EnumSpec& spec(); };
template <> struct EnumBinding<estimation::ResamplingStrategy> { static EnumSpec& spec(); };
template <> struct EnumBinding<elements::OrbitRegime> { static EnumSpec& spec(); };
template <> struct EnumBinding<estimation::UCTValidity> { static EnumSpec& spec(); };
template <> struct EnumBinding<estimation::UCTIODMethod> { static EnumSpec& spec(); };
template <> struct EnumBinding<events::SensorOptimizer> { static EnumSpec& spec(); };
template <> struct EnumBinding<events::CreditKind> { static EnumSpec& spec(); };
template <> struct EnumBinding<events::CoverageMetric> { static EnumSpec& spec(); };
template <> struct EnumBinding<events::PcSampleMotion> { static EnumSpec& spec(); };
// OEMFormat and CDMManeuverable, together with CDMCovarianceMethod further down, are defined in
// one file.
template <> struct EnumBinding<schemas::OEMFormat> { static EnumSpec& spec(); };
template <> struct EnumBinding<schemas::CDMManeuverable> { static EnumSpec& spec(); };
// From here on the declarations use a multi-line layout, which means the same as the one-line form
// above.
template <>
struct EnumBinding<propagation::RelativeEvent> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<propagation::CorrectionStage> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<propagation::TargetDirection> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<propagation::ManeuverObjective> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<propagation::RelativeOrbitFamily> {
    static EnumSpec& spec();
};
// The four launch enumerations; the specs of the first two set has_str to false.
template <>
struct EnumBinding<events::InterceptEndgame> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<events::BurnExecutionMode> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<events::LaunchScenarioKind> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<events::LaunchInterceptMode> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<estimation::TrackletModality> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<estimation::UCTObservability> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<estimation::UCTRefinementMethod> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<estimation::TrackletOrphanReason> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<bodies::AssociationConfidence> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<estimation::NorvaObservationType> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<estimation::BLSTerminationReason> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<estimation::EstimationFilterMode> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<estimation::OrbitDeterminationQuality> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<events::SensorTaskProvenance> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<events::SensorDowntimeStrategy> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<events::SensorSlotSelectionHeuristic> {
    static EnumSpec& spec();
};
template <>
struct EnumBinding<events::HBRShape> {
    static EnumSpec& spec();
};
// Declared apart from the other CDM enumeration but defined in the same file as it.
template <>
struct EnumBinding<schemas::CDMCovarianceMethod> {
    static EnumSpec& spec();
};

// Enumerations whose members carry data: classes around the core value (data_enum.hpp).
template <>
struct ClassBinding<estimation::UCTExpansionMethod> {
    // build() returns the whole type object. The helpers in data_enum.hpp give such classes value
    // equality in which every ordering comparison returns False, so a < b and a > b are both False
    // even for equal values. They also make str the core's variant text and give a quoted repr.
    static PyTypeObject* build();
};
template <>
struct ClassBinding<estimation::AdmissibleRegionSampling> {
    static PyTypeObject* build();
};

// with_members in data_enum.hpp returns a null type unchanged. A build that chains it after a
// failed class creation therefore still returns null.
template <>
struct ClassBinding<events::SensorTaskType> {
    static PyTypeObject* build();
};
template <>
struct ClassBinding<events::SDAMissionEffect> {
    static PyTypeObject* build();
};
template <>
struct ClassBinding<events::SensorPlatform> {
    static PyTypeObject* build();
};
// For variants with fields, data_enum.hpp's from_class builds T{V{args...}} from a class method's
// arguments, in order.
template <>
struct ClassBinding<estimation::UCTPairScoring> {
    static PyTypeObject* build();
};
template <>
struct ClassBinding<estimation::UCTPairBlocking> {
    static PyTypeObject* build();
};
template <>
struct ClassBinding<estimation::UCTSpanAssembly> {
    static PyTypeObject* build();
};
template <>
struct ClassBinding<estimation::TrackletFormation> {
    static PyTypeObject* build();
};
}  // namespace tarvelo::py
