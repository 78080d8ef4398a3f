// Members of the `propagation` submodule, in roster order: integrators and
// propagators, then burn targeting, then proximity operations.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/propagation/classes.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/submodules.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings {

// Created once per process; kept for the life of the process.
PyObject* burn_schedule_search_error() {
    // Stays null until a creation succeeds. A failed creation leaves it null, so the next call
    // tries again.
    static PyObject* type = nullptr;
    if (!type) {
        // The dotted name gives the class the name BurnScheduleSearchError and the module name
        // _tarvelo. Its base is RuntimeError, so handlers that catch RuntimeError also catch it.
        type = PyErr_NewExceptionWithDoc(
            "_tarvelo.BurnScheduleSearchError",
            "Raised when `BurnScheduleSearch.solve` finds nothing both reachable and feasible.\n\n"
            "The attribute `rejections` lists the `BurnScheduleRejection` values the search turned down,\n"
            "in the order tried.",
            PyExc_RuntimeError, nullptr);
        if (!type) {
            // Clears the error left pending by the failed creation before the panic is raised in
            // its place.
            PyErr_Clear();
            py::raise_panic("Failed to initialize new exception type.");
            throw py::PythonError{};
        }
    }
    // A borrowed pointer to the cached type. Callers that store it take their own reference, as
    // build_propagation does with Py_NewRef.
    return type;
}

namespace {
namespace TARVELO_FILE_LOCAL {

// Each helper turns a C value into a Python object and sets it as a module attribute. add_int
// takes a long, so size-typed constants are cast at the call site.
void add_float(PyObject* module, const char* name, double value) { py::add_member(module, name, py::to_py(value)); }
void add_int(PyObject* module, const char* name, long value) { py::add_member(module, name, py::check(PyLong_FromLong(value))); }
void add_text(PyObject* module, const char* name, const char* value) {
    py::add_member(module, name, py::check(PyUnicode_FromString(value)));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Fills the propagation submodule in three blocks: classes and constants for integration, then
// burn targeting, then proximity operations. Free functions are added by the add_*_functions
// calls, and the two exception types are attached by name.
void build_propagation(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    // Integrators and propagators.
    add_two_body_functions(module);
    py::add_class(module, "ForceModelSettings", py::type_object<propagation::ForceModelSettings>());
    py::add_class(module, "IntegratorSettings", py::type_object<propagation::IntegratorSettings>());
    py::add_class(module, "Integrator", py::type_object<propagation::Integrator>());
    // Maneuver, ManeuverResult, TrialBurn and TrialFlight are types from the bodies namespace.
    // They are still exposed here under propagation.
    py::add_class(module, "Maneuver", py::type_object<bodies::Maneuver>());
    py::add_class(module, "ManeuverResult", py::type_object<bodies::ManeuverResult>());
    py::add_class(module, "BatchIntegrator", py::type_object<propagation::BatchIntegrator>());
    py::add_class(module, "SGP4", py::type_object<propagation::SGP4>());
    py::add_class(module, "PPT3", py::type_object<propagation::PPT3>());

    // Burn targeting, with the trial burns and flights the corrector flies.
    py::add_class(module, "ClohessyWiltshireModel", py::type_object<propagation::ClohessyWiltshireModel>());
    py::add_class(module, "BurnSchedule", py::type_object<propagation::BurnSchedule>());
    py::add_class(module, "BurnScheduleTemplate", py::type_object<propagation::BurnScheduleTemplate>());
    py::add_class(module, "ManeuverLimitViolation", py::type_object<propagation::ManeuverLimitViolation>());
    py::add_class(module, "ManeuverPlanFeasibility", py::type_object<propagation::ManeuverPlanFeasibility>());
    py::add_class(module, "AchievableErrorFloor", py::type_object<propagation::AchievableErrorFloor>());
    py::add_class(module, "ManeuverPlanCorrection", py::type_object<propagation::ManeuverPlanCorrection>());
    py::add_class(module, "ManeuverPlan", py::type_object<propagation::ManeuverPlan>());
    py::add_class(module, "ManeuverPlanAssembler", py::type_object<propagation::ManeuverPlanAssembler>());
    py::add_class(module, "BurnScheduleRejectionReason", py::type_object<propagation::BurnScheduleRejectionReason>());
    py::add_class(module, "BurnScheduleRejection", py::type_object<propagation::BurnScheduleRejection>());
    py::add_class(module, "BurnScheduleSearchResult", py::type_object<propagation::BurnScheduleSearchResult>());
    py::add_class(module, "BurnScheduleSearch", py::type_object<propagation::BurnScheduleSearch>());
    py::add_class(module, "ChiefArc", py::type_object<propagation::ChiefArc>());
    py::add_class(module, "TrialBurn", py::type_object<bodies::TrialBurn>());
    py::add_class(module, "TrialFlight", py::type_object<bodies::TrialFlight>());
    py::add_class(module, "ManeuverPlanCorrector", py::type_object<propagation::ManeuverPlanCorrector>());
    // Adds the relative-motion free functions between the targeting classes and the targeting
    // constants.
    add_relative_motion_functions(module);
    // These five defaults are literals written in this file, not read from a propagation constant.
    // The value Python sees comes from here alone.
    add_float(module, "DEFAULT_EXECUTION_ERROR_FRACTION", 0.01);
    add_int(module, "DEFAULT_MAXIMUM_CORRECTOR_ITERATIONS", 12);
    add_float(module, "DEFAULT_STALL_CONTRACTION", 0.9);
    add_int(module, "DEFAULT_MAXIMUM_BURN_COUNT", 4);
    add_float(module, "DEFAULT_ARRIVAL_TOLERANCE", 1.0);
    // Calling burn_schedule_search_error here creates the exception type if it does not exist yet.
    // The module is handed a new reference, and the one cached in that function's static is kept.
    py::add_member(module, "BurnScheduleSearchError", Py_NewRef(burn_schedule_search_error()));
    // The one type every propagating call raises for a failed propagation, catchable by name.
    py::add_member(module, "PropagationError", Py_NewRef(py::propagation_failure_type()));

    // Proximity operations.
    py::add_class(module, "RPOConstraints", py::type_object<propagation::RPOConstraints>());
    py::add_class(module, "RPOIllumination", py::type_object<propagation::RPOIllumination>());
    py::add_class(module, "RPOWindow", py::type_object<propagation::RPOWindow>());
    py::add_class(module, "ClosedFormTrajectory", py::type_object<propagation::ClosedFormTrajectory>());
    // The Python name PropagatedTrajectory is bound to the binding-side record type
    // py::PropagatedTrajectoryRecord. This is the same type the TrajectoryArg converter accepts as
    // its Propagated variant.
    py::add_class(module, "PropagatedTrajectory", py::type_object<py::PropagatedTrajectoryRecord>());
    py::add_class(module, "RPOStay", py::type_object<propagation::RPOStay>());
    py::add_class(module, "RPOPhaseClassifier", py::type_object<propagation::RPOPhaseClassifier>());
    py::add_class(module, "FamilyRejection", py::type_object<propagation::FamilyRejection>());
    py::add_class(module, "FamilyInsertion", py::type_object<propagation::FamilyInsertion>());
    py::add_class(module, "NMCParameters", py::type_object<propagation::NMCParameters>());
    py::add_class(module, "PerchParameters", py::type_object<propagation::PerchParameters>());
    py::add_class(module, "DriftParameters", py::type_object<propagation::DriftParameters>());
    py::add_class(module, "FMCParameters", py::type_object<propagation::FMCParameters>());
    py::add_class(module, "InspectionWaypoint", py::type_object<propagation::InspectionWaypoint>());
    py::add_class(module, "WaypointVisit", py::type_object<propagation::WaypointVisit>());
    py::add_class(module, "VisitPlan", py::type_object<propagation::VisitPlan>());
    py::add_class(module, "DriftOrbit", py::type_object<propagation::DriftOrbit>());
    py::add_class(module, "LambertLeg", py::type_object<propagation::LambertLeg>());
    py::add_class(module, "Handoff", py::type_object<propagation::Handoff>());
    py::add_class(module, "ReAimedLeg", py::type_object<propagation::ReAimedLeg>());
    py::add_class(module, "RPONavigationSigmas", py::type_object<propagation::RPONavigationSigmas>());
    py::add_class(module, "RPOProfile", py::type_object<propagation::RPOProfile>());
    py::add_class(module, "RPODispersion", py::type_object<propagation::RPODispersion>());
    py::add_class(module, "RPOGateMargin", py::type_object<propagation::RPOGateMargin>());
    py::add_class(module, "RPORequirement", py::type_object<propagation::RPORequirement>());
    py::add_class(module, "RPOSuccess", py::type_object<propagation::RPOSuccess>());
    py::add_class(module, "RPOSuccessModel", py::type_object<propagation::RPOSuccessModel>());
    py::add_class(module, "RPOEffectVerdict", py::type_object<propagation::RPOEffectVerdict>());
    py::add_class(module, "RPOReport", py::type_object<propagation::RPOReport>());
    py::add_class(module, "RPOFamilyRejection", py::type_object<propagation::RPOFamilyRejection>());
    py::add_class(module, "RPOPlan", py::type_object<propagation::RPOPlan>());
    py::add_class(module, "RPOPlanSet", py::type_object<propagation::RPOPlanSet>());
    py::add_class(module, "RPOPlanner", py::type_object<propagation::RPOPlanner>());
    // Each call adds one group of free functions. add_window_functions and add_family_functions
    // are the registrars defined with the window and family bindings.
    add_rpo_functions(module);
    add_window_functions(module);
    add_family_functions(module);
    add_inspection_functions(module);
    add_lambert_sweep_functions(module);
    add_reaim_functions(module);
    // Unlike the literals above, these RPO defaults are read from propagation constants.
    add_float(module, "DEFAULT_DWELL_RATIO", propagation::DEFAULT_DWELL_RATIO);
    add_float(module, "DEFAULT_MINIMUM_SUCCESS_PROBABILITY", propagation::DEFAULT_MINIMUM_SUCCESS_PROBABILITY);
    add_float(module, "DEFAULT_VISIT_DWELL_SECONDS", propagation::DEFAULT_VISIT_DWELL_SECONDS);
    add_float(module, "DEFAULT_TOLERANCE_FRACTION", propagation::DEFAULT_TOLERANCE_FRACTION);
    add_float(module, "DEFAULT_HOP_PERIOD_FRACTION", propagation::DEFAULT_HOP_PERIOD_FRACTION);
    // The two integer limits are cast to long because add_int accepts only that type.
    add_int(module, "MAXIMUM_ORDERED_WAYPOINTS", static_cast<long>(propagation::MAXIMUM_ORDERED_WAYPOINTS));
    add_float(module, "DEFAULT_HANDOFF_SEPARATION_RATIO", propagation::DEFAULT_HANDOFF_SEPARATION_RATIO);
    add_int(module, "DEFAULT_REAIM_ITERATIONS", static_cast<long>(propagation::DEFAULT_REAIM_ITERATIONS));
    add_float(module, "DEFAULT_REAIM_TOLERANCE", propagation::DEFAULT_REAIM_TOLERANCE);
    // Three more defaults that are literals in this file, not propagation constants.
    add_float(module, "DEFAULT_SCAN_STEP_SECONDS", 60.0);
    add_float(module, "DEFAULT_ARC_STEP_SECONDS", 600.0);
    add_int(module, "DEFAULT_TIME_BISECTION_STEPS", 20);
    // The GATE_ constants are plain strings. The text written here is exactly the value Python
    // reads.
    add_text(module, "GATE_MINIMUM_RANGE", "minimum range");
    add_text(module, "GATE_MAXIMUM_RANGE", "maximum range");
    add_text(module, "GATE_MAXIMUM_RANGE_RATE", "maximum range rate");
    add_text(module, "GATE_MINIMUM_SUN_ANGLE", "minimum sun angle");
    add_text(module, "GATE_TARGET_ECLIPSE", "target eclipse");
    add_text(module, "GATE_SENSOR_ECLIPSE", "sensor eclipse");
    add_text(module, "GATE_VISIT_TOLERANCE", "visit tolerance");
}

}  // namespace tarvelo::bindings
