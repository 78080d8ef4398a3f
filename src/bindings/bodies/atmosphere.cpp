// AtmosphereModel and the visual-magnitude functions.
#include <fmt/format.h>

#include "bindings/bodies/bodies.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "bodies/photometry/visual_magnitude.hpp"

namespace tarvelo::bindings::bodies {

namespace core = tarvelo::bodies;
using elements::CartesianVector;

namespace {

#define TARVELO_BODIES_FN(NAME) PyObject* NAME(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

const core::AtmosphereModel& model_of(PyObject* self) { return *py::value_of<AtmosphereModelRef>(self).model; }

template <const core::AtmosphereModel& (*Descriptor)()>
PyObject* make(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature s("AtmosphereModel", {});
        (void)py::parse(s, args, nargs, kwnames);
        return py::wrap(AtmosphereModelRef{&Descriptor()});
    });
}

PyObject* name(PyObject* self, void*) {
    return py::guard([&] { return py::to_py(std::string(model_of(self).name)); });
}

PyObject* repr(PyObject* self) {
    return py::guard([&] { return py::to_py(fmt::format("AtmosphereModel(name={})", model_of(self).name)); });
}

PyObject* density(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature s("density", {py::req("altitude")});
        const auto a = py::parse(s, args, nargs, kwnames);
        return py::to_py(model_of(self).density(core::DensityInputs::at_altitude(a.get<double>(0))));
    });
}

PyObject* drag_acceleration(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature s("drag_acceleration", {py::req("altitude"), py::req("velocity_rel"),
                                                           py::req("cd"), py::req("area_mass_ratio")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const double altitude = a.get<double>(0);
        const auto v = a.get<CartesianVector>(1).to_eigen();
        const double cd = a.get<double>(2);
        const double area_mass_ratio = a.get<double>(3);
        return py::wrap(
            CartesianVector::from_eigen(model_of(self).drag_acceleration(altitude, v, cd, area_mass_ratio)));
    });
}

TARVELO_BODIES_FN(to_range) {
    return py::guard([&] {
        static const py::Signature s("normalize_vismag_to_range",
                                     {py::req("vismag"), py::req("obs_range"), py::req("std_range")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const double m = a.get<double>(0), obs = a.get<double>(1);
        return py::to_py(core::normalize_vismag_to_range(m, obs, a.get<double>(2)));
    });
}

TARVELO_BODIES_FN(to_phase) {
    return py::guard([&] {
        static const py::Signature s("normalize_vismag_to_phase",
                                     {py::req("vismag"), py::req("obs_phase"), py::req("std_phase")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const double m = a.get<double>(0), obs = a.get<double>(1);
        return py::to_py(core::normalize_vismag_to_phase(m, obs, a.get<double>(2)));
    });
}

TARVELO_BODIES_FN(normalize) {
    return py::guard([&] {
        static const py::Signature s("normalize_vismag", {py::req("vismag"), py::req("obs_range"),
                                                          py::req("std_range"), py::req("obs_phase"),
                                                          py::req("std_phase")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const double m = a.get<double>(0), obs_range = a.get<double>(1), std_range = a.get<double>(2);
        const double obs_phase = a.get<double>(3);
        return py::to_py(core::normalize_vismag(m, obs_range, std_range, obs_phase, a.get<double>(4)));
    });
}

TARVELO_BODIES_FN(from_flux) {
    return py::guard([&] {
        static const py::Signature s("vismag_from_relative_flux",
                                     {py::req("ref_vismag"), py::req("ref_flux"), py::req("target_flux")});
        const auto a = py::parse(s, args, nargs, kwnames);
        const double m = a.get<double>(0), ref = a.get<double>(1);
        return py::to_py(core::vismag_from_relative_flux(m, ref, a.get<double>(2)));
    });
}

}  // namespace

void add_vismag_functions(PyObject* module) {
    static PyMethodDef defs[] = {
        py::function_def("normalize_vismag", &normalize,
                         "normalize_vismag(vismag, obs_range, std_range, obs_phase, std_phase)\n--\n\n"
                         "Visual magnitude normalised to a standard range (km) and phase angle (rad)."),
        py::function_def("normalize_vismag_to_range", &to_range,
                         "normalize_vismag_to_range(vismag, obs_range, std_range)\n--\n\n"
                         "Visual magnitude normalised to a standard range: m - 5 log10(obs_range/std_range)."),
        py::function_def("normalize_vismag_to_phase", &to_phase,
                         "normalize_vismag_to_phase(vismag, obs_phase, std_phase)\n--\n\n"
                         "Visual magnitude normalised to a standard phase angle (rad), Lambertian sphere."),
        py::function_def("vismag_from_relative_flux", &from_flux,
                         "vismag_from_relative_flux(ref_vismag, ref_flux, target_flux)\n--\n\n"
                         "Magnitude of a target from its flux relative to a reference: "
                         "m_ref - 2.5 log10(target_flux/ref_flux)."),
    };
    for (auto& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::bodies

namespace tarvelo::py {

PyTypeObject* ClassBinding<bindings::bodies::AtmosphereModelRef>::build() {
    using bindings::bodies::AtmosphereModelRef;
    namespace b = bindings::bodies;
    namespace core = tarvelo::bodies;
    return class_builder<AtmosphereModelRef>("tarvelo.bodies.AtmosphereModel",
                                             "Atmospheric density model for drag computations.")
        .static_method("exponential", &b::make<&core::AtmosphereModel::exponential>,
                       "exponential()\n--\n\nUS Standard Atmosphere 1976 piecewise-exponential model.")
        .static_method("nrlmsise00", &b::make<&core::AtmosphereModel::nrlmsise00>,
                       "nrlmsise00()\n--\n\nNRLMSISE-00 thermosphere/mesosphere model.")
        .static_method("harris_priester", &b::make<&core::AtmosphereModel::harris_priester>,
                       "harris_priester()\n--\n\nHarris-Priester model with minimum/maximum density envelopes.")
        .static_method("jacchia_bowman_2008", &b::make<&core::AtmosphereModel::jacchia_bowman_2008>,
                       "jacchia_bowman_2008()\n--\n\nJacchia-Bowman 2008 thermosphere model.")
        .property("name", &b::name, nullptr, "The model identifier.")
        .method("density", &b::density,
                "density($self, altitude)\n--\n\nDensity (kg/m^3) at a geodetic altitude (km), quiet-time and "
                "epoch-free.")
        .method("drag_acceleration", &b::drag_acceleration,
                "drag_acceleration($self, altitude, velocity_rel, cd, area_mass_ratio)\n--\n\n"
                "Drag acceleration (km/s^2) -1/2 rho cd (A/m) |v| v for a velocity relative to the atmosphere "
                "(km/s) and an area-to-mass ratio (m^2/kg).")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&b::repr))
        .build();
}

}  // namespace tarvelo::py
