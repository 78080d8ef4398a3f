#pragma once
// The Python classes of sensors and their constraints.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/sensor/sensor.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<bodies::Sensor> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SensorConstraints> { static PyTypeObject* build(); };
template <> struct ClassBinding<bodies::SensorSteeringConstraints> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
