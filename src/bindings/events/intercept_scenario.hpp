#pragma once
// The Python classes of launch truth scenarios (intercepts and new launches): their
// configurations and results, whose truth satellites are Python objects made once and handed
// out as they are.
#include <Python.h>

#include "bindings/toolkit/ref.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/scenario/intercept_scenario.hpp"
#include "events/launch/scenario/new_launch.hpp"

namespace tarvelo::py {

struct LaunchScenarioResult {
    Ref interceptor;  // Satellite
    Ref target;       // Satellite
    events::LaunchScenarioReport report;
};

struct NewLaunchResult {
    Ref satellite;  // Satellite
    events::LaunchScenarioReport report;
};

template <> struct ClassBinding<events::ScenarioConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::NewLaunchConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<NewLaunchResult> { static PyTypeObject* build(); };
template <> struct ClassBinding<LaunchScenarioResult> { static PyTypeObject* build(); };

// co_orbital_intercept, high_velocity_intercept and new_launch_into_suspected_orbit.
void add_scenario_functions(PyObject* module);

}  // namespace tarvelo::py
