#pragma once
// The result class of stability characterization, returned by the satellite bindings.
#include "bindings/toolkit/type_builder.hpp"
#include "bodies/photometry/attitude_characterization.hpp"

namespace tarvelo::py {
template <> struct ClassBinding<bodies::AttitudeCharacterization> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
