// AtmosphereModel and the visual-magnitude functions.
#include <fmt/format.h>

#include "bindings/bodies/bodies.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "bodies/photometry/visual_magnitude.hpp"

namespace tarvelo::bindings::bodies {

namespace core = tarvelo::bodies;
using elements::CartesianVector;

namespace {
namespace TARVELO_FILE_LOCAL {

// Dereferences the stored pointer without a check. It relies on every AtmosphereModelRef having
// been made by make<>, from a process-wide record.
const core::AtmosphereModel& model_of(PyObject* self) { return *py::value_of<AtmosphereModelRef>(self).model; }

// One factory per model descriptor. It stores the address of the record the descriptor returns, so
// no model data is copied.
template <const core::AtmosphereModel& (*Descriptor)()>
AtmosphereModelRef make() {
    return AtmosphereModelRef{&Descriptor()};
}

// A read-only property getter. The model's name is copied into a std::string before conversion to
// a Python str.
PyObject* name(PyObject* self, void*) {
    return py::guard([&] { return py::to_py(std::string(model_of(self).name)); });
}

// Gives text such as AtmosphereModel(name=...), with the model's name inserted unquoted.
PyObject* repr(PyObject* self) {
    return py::guard([&] { return py::to_py(fmt::format("AtmosphereModel(name={})", model_of(self).name)); });
}

// Builds the inputs from altitude alone through DensityInputs::at_altitude, which the docstring
// describes as quiet-time and epoch-free.
double density(PyObject* self, double altitude) {
    return model_of(self).density(core::DensityInputs::at_altitude(altitude));
}

// The relative velocity goes to Eigen for the model's call, and the result comes back as a
// CartesianVector in km/s^2.
CartesianVector drag_acceleration(PyObject* self, double altitude, CartesianVector velocity_rel, double cd,
                                  double area_mass_ratio) {
    return CartesianVector::from_eigen(
        model_of(self).drag_acceleration(altitude, velocity_rel.to_eigen(), cd, area_mass_ratio));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

void add_vismag_functions(PyObject* module) {
    // Static, because the module functions keep pointers into this array, and Python requires a
    // PyMethodDef to outlive the functions made from it.
    static PyMethodDef defs[] = {
        py::function<"normalize_vismag", core::normalize_vismag>(
            {py::req("vismag"), py::req("obs_range"), py::req("std_range"), py::req("obs_phase"), py::req("std_phase")},
            "Visual magnitude normalised to a standard range (km) and phase angle (rad)."),
        py::function<"normalize_vismag_to_range", core::normalize_vismag_to_range>(
            {py::req("vismag"), py::req("obs_range"), py::req("std_range")},
            "Visual magnitude normalised to a standard range: m - 5 log10(obs_range/std_range)."),
        py::function<"normalize_vismag_to_phase", core::normalize_vismag_to_phase>(
            {py::req("vismag"), py::req("obs_phase"), py::req("std_phase")},
            "Visual magnitude normalised to a standard phase angle (rad) by the lit fraction of the disc, "
            "(1 + cos a)/2 = cos^2(a/2), not the Lambert sphere's ((pi - a) cos a + sin a)/pi: "
            "m + 2.5 log10(p(obs_phase)/p(std_phase))."),
        py::function<"vismag_from_relative_flux", core::vismag_from_relative_flux>(
            {py::req("ref_vismag"), py::req("ref_flux"), py::req("target_flux")},
            "Magnitude of a target from its flux relative to a reference: m_ref - 2.5 log10(target_flux/ref_flux)."),
    };
    // Each entry is registered under the name given in its py::function template argument.
    for (auto& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::bodies

namespace tarvelo::py {

// Builds the AtmosphereModel type: four static factories, a read-only name, density,
// drag_acceleration and a repr slot.
PyTypeObject* ClassBinding<bindings::bodies::AtmosphereModelRef>::build() {
    using namespace tarvelo::bindings::bodies::TARVELO_FILE_LOCAL;
    using bindings::bodies::AtmosphereModelRef;
    namespace b = bindings::bodies::TARVELO_FILE_LOCAL;
    namespace core = tarvelo::bodies;
    // The name property is passed nullptr as setter, so it cannot be assigned from Python.
    return class_builder<AtmosphereModelRef>("tarvelo.bodies.AtmosphereModel",
                                             "Atmospheric density model for drag computations.")
        .def(static_method<"exponential", b::make<&core::AtmosphereModel::exponential>>(
            {}, "US Standard Atmosphere 1976 piecewise-exponential model."))
        .def(static_method<"nrlmsise00", b::make<&core::AtmosphereModel::nrlmsise00>>(
            {}, "NRLMSISE-00 thermosphere/mesosphere model."))
        .def(static_method<"harris_priester", b::make<&core::AtmosphereModel::harris_priester>>(
            {}, "Harris-Priester model with minimum/maximum density envelopes."))
        .def(static_method<"jacchia_bowman_2008", b::make<&core::AtmosphereModel::jacchia_bowman_2008>>(
            {}, "Jacchia-Bowman 2008 thermosphere model."))
        .property("name", &b::name, nullptr, "The model identifier.")
        .def(method<"density", b::density>({req("altitude")},
                                           "Density (kg/m^3) at a geodetic altitude (km), quiet-time and epoch-free."))
        .def(method<"drag_acceleration", b::drag_acceleration>(
            {req("altitude"), req("velocity_rel"), req("cd"), req("area_mass_ratio")},
            "Drag acceleration (km/s^2) -1/2 rho cd (A/m) |v| v for a velocity relative to the atmosphere (km/s) and "
            "an area-to-mass ratio (m^2/kg)."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&b::repr))
        .build();
}

}  // namespace tarvelo::py
