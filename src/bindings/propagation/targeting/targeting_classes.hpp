/*
 * Declares the Python class bindings of burn targeting, one ClassBinding specialization per native
 * targeting type, each exposing only a static build that returns the type object. The definitions
 * live in the per-class sources, such as maneuver_plan.cpp for ManeuverPlan,
 * ManeuverPlanCorrection and AchievableErrorFloor, plan_assembler.cpp, and plan_corrector.cpp for
 * ChiefArc and ManeuverPlanCorrector. Outside the py namespace it also declares two module-level
 * entry points: the accessor for the exception that BurnScheduleSearch.solve raises, and the
 * function that adds the relative-motion helper functions to a module. Nothing here holds state;
 * including the targeting headers gives every binding source the native types it wraps.
 */
#pragma once
// The Python classes of burn targeting.
#include "bindings/toolkit/type_builder.hpp"
#include "propagation/targeting/burn_schedule.hpp"
#include "propagation/targeting/burn_schedule_search.hpp"
#include "propagation/targeting/clohessy_wiltshire.hpp"
#include "propagation/targeting/feasibility.hpp"
#include "propagation/targeting/maneuver_plan.hpp"
#include "propagation/targeting/plan_assembler.hpp"
#include "propagation/targeting/plan_corrector.hpp"

namespace tarvelo::py {

// Each specialization declares build and nothing else, so a binding source must define exactly
// that function to supply the class.
template <> struct ClassBinding<propagation::ClohessyWiltshireModel> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ManeuverLimitViolation> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ManeuverPlanFeasibility> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::AchievableErrorFloor> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ManeuverPlanCorrection> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ManeuverPlan> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ManeuverPlanAssembler> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::BurnSchedule> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::BurnScheduleTemplate> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::BurnScheduleRejectionReason> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::BurnScheduleRejection> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::BurnScheduleSearchResult> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::BurnScheduleSearch> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ChiefArc> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ManeuverPlanCorrector> { static PyTypeObject* build(); };

}  // namespace tarvelo::py

namespace tarvelo::bindings {
// The exception BurnScheduleSearch.solve raises, created once per process.
PyObject* burn_schedule_search_error();
// next_relative_tangent_epoch, next_relative_node_epoch, hill_velocity_from_ric, ric_velocity_from_hill.
void add_relative_motion_functions(PyObject* module);
}  // namespace tarvelo::bindings
