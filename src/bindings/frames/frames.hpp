#pragma once
// Member groups of the `frames` submodule and the helpers its bindings share.
#include <Python.h>

#include <expected>
#include <span>

#include "bindings/toolkit/eigen_convert.hpp"
#include "frames/rotations.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bindings::frames {

// The epoch in `system` as a float MJD; ValueError with the time error's text on failure.
[[nodiscard]] double mjd_in(const time::ModifiedJulianDate& epoch, time::TimeSystem system);

// Module-level function tables, each entry living for the process.
[[nodiscard]] std::span<PyMethodDef> rotation_functions();
[[nodiscard]] std::span<PyMethodDef> epoch_functions();
[[nodiscard]] std::span<PyMethodDef> ric_functions();

}  // namespace tarvelo::bindings::frames
