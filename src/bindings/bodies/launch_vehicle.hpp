#pragma once
// The Python classes of launch stages and launch vehicles.
#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/launch_vehicle/launch_vehicle.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<events::LaunchStage> { static PyTypeObject* build(); };
template <> struct ClassBinding<events::LaunchVehicle> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
