#pragma once
// The Python classes of intercept truth scenarios: their configuration and result, whose two
// truth satellites are Python objects made once and handed out as they are.
#include <Python.h>

#include "bindings/toolkit/ref.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/scenario/intercept_scenario.hpp"

namespace tarvelo::py {

struct LaunchScenarioResult {
    Ref interceptor;  // Satellite
    Ref target;       // Satellite
    events::LaunchScenarioReport report;
};

template <> struct ClassBinding<events::ScenarioConfig> { static PyTypeObject* build(); };
template <> struct ClassBinding<LaunchScenarioResult> { static PyTypeObject* build(); };

// co_orbital_intercept and high_velocity_intercept.
void add_scenario_functions(PyObject* module);

}  // namespace tarvelo::py
