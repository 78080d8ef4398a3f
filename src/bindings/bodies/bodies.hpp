#pragma once
// The Earth-environment classes and functions of the `bodies` submodule.
#include <Python.h>

#include "bindings/toolkit/type_builder.hpp"
#include "bodies/atmosphere/atmosphere_model.hpp"
#include "bodies/earth_model.hpp"

namespace tarvelo::bindings::bodies {

// A Python EarthModel or AtmosphereModel refers to a process-wide record and copies nothing.
// A model of `Earth` or `EarthGravityModel.earth_model`; the record (and its coefficient
// table) is built on first use, not when the class attribute is made at import.
struct EarthModelRef {
    tarvelo::bodies::EarthModelAccessor record;
};
struct AtmosphereModelRef {
    const tarvelo::bodies::AtmosphereModel* model;
};

[[nodiscard]] PyTypeObject* sun_type();
[[nodiscard]] PyTypeObject* moon_type();
[[nodiscard]] PyTypeObject* earth_type();

// The module functions, each registered by name.
void add_force_functions(PyObject* module);       // point mass, zonal, third body, harmonics, tide
void add_vismag_functions(PyObject* module);      // the four visual-magnitude functions

}  // namespace tarvelo::bindings::bodies

namespace tarvelo::py {
template <> struct ClassBinding<bindings::bodies::EarthModelRef> { static PyTypeObject* build(); };
template <> struct ClassBinding<bindings::bodies::AtmosphereModelRef> { static PyTypeObject* build(); };
}  // namespace tarvelo::py
