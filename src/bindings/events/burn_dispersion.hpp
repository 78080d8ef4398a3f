#pragma once
// The Python class of seeded burn execution errors.
#include "bindings/toolkit/type_builder.hpp"
#include "events/launch/burn_dispersion.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<events::BurnDispersion> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
