#pragma once
// Satellite.covariance_at_epoch: the method row, bound here so that the satellite's own
// binding needs no estimation header.
#include <Python.h>

namespace tarvelo::py {

[[nodiscard]] PyMethodDef satellite_covariance_at_epoch_method();

}  // namespace tarvelo::py
