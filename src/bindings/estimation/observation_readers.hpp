#pragma once
// The static readers of Observation for data-service records, one entry-table row each.
#include <Python.h>

#include <array>

namespace tarvelo::py {

[[nodiscard]] std::array<PyMethodDef, 4> norva_observation_readers();

}  // namespace tarvelo::py
