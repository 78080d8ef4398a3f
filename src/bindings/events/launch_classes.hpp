#pragma once
// The launch classes of the `events` submodule: intercept records and reports, the screen and
// refinement configurations, launch windows and scenario reports.
#include <Python.h>

#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/pc_refinement/launch_window.hpp"
#include "events/launch/pc_refinement/pc_refinement.hpp"
#include "events/launch/scenario/launch_scenario_report.hpp"
#include "events/launch/screen/launch_intercept.hpp"
#include "events/launch/screen/screen.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<events::LaunchIntercept> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::LaunchInterceptReport> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::LaunchScreenConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::CoOrbitalScreenConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::LaunchDispersion> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::PcRefinementConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::LaunchWindow> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::LaunchScenarioReport> { static PyTypeObject* build(); };

// screen_launch_intercepts and refine_launch_intercept_pc.
void add_launch_functions(PyObject* module);

}  // namespace tarvelo::py
