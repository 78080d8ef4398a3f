#pragma once
// The Python class GroundStation: a fixed terrestrial sensor site.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/ground_station.hpp"

namespace tarvelo::py {
template <> struct ClassBinding<bodies::GroundStation> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
