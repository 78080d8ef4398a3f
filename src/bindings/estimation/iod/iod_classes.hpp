#pragma once
// The Python classes of initial orbit determination and Lambert's problem.
#include "bindings/toolkit/type_builder.hpp"
#include "estimation/iod/lambert.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<estimation::LambertIOD> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::LambertSolution> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
