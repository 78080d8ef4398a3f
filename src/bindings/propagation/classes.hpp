/*
 * Declares the ClassBinding specialisations that build the Python types of the propagation
 * submodule: SGP4, PPT3, the two numerical settings records, Integrator and BatchIntegrator. Their
 * build functions are defined in the class binding sources, and add_two_body_functions is declared
 * for registering the two-body helpers.
 */
#pragma once
// The Python classes of the analytic propagators.
#include "bindings/toolkit/type_builder.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator/integrator_settings.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace tarvelo::py {

template <> struct ClassBinding<propagation::SGP4> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::PPT3> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::ForceModelSettings> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::IntegratorSettings> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::Integrator> { static PyTypeObject* build(); };
template <> struct ClassBinding<propagation::BatchIntegrator> { static PyTypeObject* build(); };

}  // namespace tarvelo::py

namespace tarvelo::bindings {
// propagate_two_body and the B* conversions.
void add_two_body_functions(PyObject* module);
}  // namespace tarvelo::bindings
