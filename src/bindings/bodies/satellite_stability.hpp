#pragma once
// The photometric stability methods of Satellite, one entry-table row each.
#include <Python.h>

#include <array>

namespace tarvelo::py {

[[nodiscard]] std::array<PyMethodDef, 3> satellite_stability_methods();

}  // namespace tarvelo::py
