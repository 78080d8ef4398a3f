#pragma once
// The access and field-of-view methods of the elements classes.
#include <vector>

#include "bindings/toolkit/type_builder.hpp"

namespace tarvelo::py {

[[nodiscard]] std::vector<PyMethodDef> geodetic_access_methods();
[[nodiscard]] std::vector<PyMethodDef> topocentric_access_methods();
[[nodiscard]] std::vector<PyMethodDef> horizon_state_access_methods();
[[nodiscard]] std::vector<PyMethodDef> ephemeris_access_methods();

}  // namespace tarvelo::py
