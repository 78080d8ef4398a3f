// Members of the `events` submodule, in roster order.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/events/access_classes.hpp"
#include "bindings/events/burn_dispersion.hpp"
#include "bindings/events/insertion.hpp"
#include "bindings/events/intercept_scenario.hpp"
#include "bindings/events/launch_classes.hpp"
#include "bindings/events/pc_classes.hpp"
#include "bindings/events/sensor_schedule_classes.hpp"
#include "bindings/events/window_sweep.hpp"
#include "bindings/events/uct_validity_report.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

// The classes and functions of the events submodule are added in roster order. Function groups are
// placed among the classes: the launch functions come after the window classes, and the scenario
// and insertion functions after their configs and results.
void build_events(PyObject* module) {
    // The Python names given here are written separately from the qualified names in each
    // class_builder call, such as "tarvelo.events.LaunchScenarioReport", so a rename has to be
    // made in both places.
    py::add_class(module, "CloseApproach", py::type_object<bodies::CloseApproach>());
    py::add_class(module, "CloseApproachReport", py::type_object<bodies::CloseApproachReport>());
    py::add_class(module, "CoverageGrid", py::type_object<events::CoverageGrid>());
    py::add_class(module, "FieldOfViewCandidate", py::type_object<bodies::FieldOfViewCandidate>());
    py::add_class(module, "FieldOfViewReport", py::type_object<bodies::FieldOfViewReport>());
    py::add_class(module, "HorizonAccess", py::type_object<bodies::HorizonAccess>());
    py::add_class(module, "HorizonAccessReport", py::type_object<bodies::HorizonAccessReport>());
    py::add_class(module, "LaunchIntercept", py::type_object<events::LaunchIntercept>());
    py::add_class(module, "LaunchInterceptReport", py::type_object<events::LaunchInterceptReport>());
    py::add_class(module, "CoOrbitalScreenConfig", py::type_object<events::CoOrbitalScreenConfig>());
    py::add_class(module, "LaunchScreenConfig", py::type_object<events::LaunchScreenConfig>());
    py::add_class(module, "LaunchDispersion", py::type_object<events::LaunchDispersion>());
    py::add_class(module, "PcRefinementConfig", py::type_object<events::PcRefinementConfig>());
    py::add_class(module, "LaunchWindow", py::type_object<events::LaunchWindow>());
    py::add_class(module, "WindowSweepConfig", py::type_object<events::WindowSweepConfig>());
    // Several Python classes here come from binding-side types in py, not from events types.
    // WindowInjectionEnvelope, for example, is backed by WindowEnvelopeView.
    py::add_class(module, "WindowInjectionEnvelope", py::type_object<py::WindowEnvelopeView>());
    py::add_class(module, "WindowReachableSet", py::type_object<py::WindowReachView>());
    py::add_class(module, "WindowIntercept", py::type_object<events::WindowIntercept>());
    py::add_class(module, "LaunchWindowReport", py::type_object<py::WindowReportView>());
    py::add_class(module, "LaunchWindowSweep", py::type_object<py::WindowSweepResult>());
    // This registers screen_launch_intercepts, refine_launch_intercept_pc and the window sweep
    // function from the defs table in the launch-screen bindings.
    py::add_launch_functions(module);
    py::add_class(module, "ScenarioConfig", py::type_object<events::ScenarioConfig>());
    py::add_class(module, "BurnDispersion", py::type_object<events::BurnDispersion>());
    py::add_class(module, "NewLaunchConfig", py::type_object<events::NewLaunchConfig>());
    py::add_class(module, "LaunchScenarioReport", py::type_object<events::LaunchScenarioReport>());
    // LaunchScenario and NewLaunchScenario are likewise backed by the binding-side
    // LaunchScenarioResult and NewLaunchResult types.
    py::add_class(module, "LaunchScenario", py::type_object<py::LaunchScenarioResult>());
    py::add_class(module, "NewLaunchScenario", py::type_object<py::NewLaunchResult>());
    py::add_class(module, "InsertionConfig", py::type_object<events::InsertionConfig>());
    py::add_class(module, "LaunchInsertion", py::type_object<py::InsertionResult>());
    py::add_scenario_functions(module);
    // add_function keeps the address of the definition, so it is held in a function-local static.
    // That static is built on the first call and lives for the rest of the program.
    static PyMethodDef insert_onto_orbit = py::insert_onto_orbit_def();
    py::add_function(module, &insert_onto_orbit);
    py::add_class(module, "ManeuverEvent", py::type_object<bodies::ManeuverEvent>());
    py::add_class(module, "ManeuverReport", py::type_object<bodies::ManeuverReport>());
    // Only the settings and result classes of collision probability are added here. The
    // probability methods themselves are attached to a class through
    // def_collision_probability_methods, not as module functions.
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
    py::add_class(module, "SensorTask", py::type_object<events::SensorTask>());
    py::add_class(module, "SensorTaskRequest", py::type_object<events::SensorTaskRequest>());
    py::add_class(module, "SDAEffectRequest", py::type_object<events::SDAEffectRequest>());
    py::add_class(module, "ScheduledSensorTask", py::type_object<events::ScheduledSensorTask>());
    py::add_class(module, "UnscheduledSensorTask", py::type_object<events::UnscheduledSensorTask>());
    // SensorSchedule is backed by the binding-side PySensorSchedule type, not by an events type.
    py::add_class(module, "SensorSchedule", py::type_object<py::PySensorSchedule>());
    py::add_class(module, "SensorSchedulingOptions", py::type_object<events::SensorSchedulingOptions>());
    py::add_class(module, "AchievedEffect", py::type_object<events::AchievedEffect>());
    // UCTValidityReport comes from the estimation namespace but is exposed in the events
    // submodule.
    py::add_class(module, "UCTValidityReport", py::type_object<estimation::UCTValidityReport>());
}

}  // namespace tarvelo::bindings
