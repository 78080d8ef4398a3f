#pragma once
// The Python classes SensorNetwork (the hosts a scheduler tasks, and the scheduling entry points)
// and SensorSchedulingContext (the reusable propagation and access half of a schedule).
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/sensor_network/sensor_network.hpp"
#include "events/sensor_schedule/scheduling_context.hpp"

namespace tarvelo::py {
template <> struct ClassBinding<bodies::SensorNetwork> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::SensorSchedulingContext> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
