/*
 * Declares the class-builder specializations for Lambert's problem, its solution and the seven
 * initial-orbit-determination classes, whose build functions are defined in their own source
 * files. The seven IOD classes bind the binding-side records, which keep observations or states as
 * given, while the Lambert pair binds the core estimation types directly.
 */
#pragma once
// The Python classes of initial orbit determination and Lambert's problem.
#include "bindings/estimation/iod/iod_records.hpp"
#include "bindings/toolkit/type_builder.hpp"
#include "estimation/iod/lambert.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<estimation::LambertIOD> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::LambertSolution> { static PyTypeObject* build(); };
template <> struct ClassBinding<GaussIODRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<GoodingIODRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<DoubleRIODRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<LaplaceIODRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<MultiRevGaussIODRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<KarimiMortariIODRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<HerrickGibbsIODRecord> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
