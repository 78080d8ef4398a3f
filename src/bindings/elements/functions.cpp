// Module functions of `elements`: mean-motion and mean-theory conversions.
#include "bindings/elements/elements.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "elements/mean_motion.hpp"

namespace tarvelo::bindings::elements {
namespace {

namespace core = tarvelo::elements;

template <typename Value>
PyObject* value_or_raise(const std::expected<Value, core::ElementsError>& result) {
    if (!result) py::raise(PyExc_ValueError, result.error().text);
    return py::to_py(*result);
}

PyObject* mean_motion_from_sma(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("mean_motion_from_semi_major_axis", {py::req("sma_km"), py::req("mu")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        return value_or_raise(core::mean_motion_from_semi_major_axis(a.get<double>(0), a.get<double>(1)));
    });
}

PyObject* sma_from_mean_motion(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("semi_major_axis_from_mean_motion",
                                             {py::req("mean_motion_rev_day"), py::req("mu")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        return value_or_raise(core::semi_major_axis_from_mean_motion_rev_day(a.get<double>(0), a.get<double>(1)));
    });
}

template <double (*Convert)(double, double, double)>
PyObject* mean_theory(const char* name, const char* third, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
    const py::Signature signature(name, {py::req("eccentricity"), py::req("inclination"), py::req(third)});
    const auto a = py::parse(signature, args, nargs, kwnames);
    return py::to_py(Convert(a.get<double>(0), a.get<double>(1), a.get<double>(2)));
}

PyObject* brouwer_to_kozai(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        return mean_theory<core::brouwer_to_kozai>("brouwer_to_kozai", "mean_motion_brouwer", args, nargs, kwnames);
    });
}

PyObject* kozai_to_brouwer(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        return mean_theory<core::kozai_to_brouwer>("kozai_to_brouwer", "mean_motion_kozai", args, nargs, kwnames);
    });
}

PyMethodDef mean_motion_def = py::function_def(
    "mean_motion_from_semi_major_axis", mean_motion_from_sma,
    "mean_motion_from_semi_major_axis(sma_km, mu)\n--\n\n"
    "Mean motion (rev/day) of a two-body orbit with semi-major axis `sma_km` (km) about a body of "
    "gravitational parameter `mu` (km^3/s^2). Raises ValueError when sma_km <= 0.");
PyMethodDef sma_def = py::function_def(
    "semi_major_axis_from_mean_motion", sma_from_mean_motion,
    "semi_major_axis_from_mean_motion(mean_motion_rev_day, mu)\n--\n\n"
    "Semi-major axis (km) of a two-body orbit with the given mean motion (rev/day) about a body of "
    "gravitational parameter `mu` (km^3/s^2). Raises ValueError when the mean motion is <= 0.");
PyMethodDef brouwer_def = py::function_def(
    "brouwer_to_kozai", brouwer_to_kozai,
    "brouwer_to_kozai(eccentricity, inclination, mean_motion_brouwer)\n--\n\n"
    "Kozai mean motion (rev/day) of a Brouwer mean motion (rev/day), WGS-72 constants; inclination in rad.");
PyMethodDef kozai_def = py::function_def(
    "kozai_to_brouwer", kozai_to_brouwer,
    "kozai_to_brouwer(eccentricity, inclination, mean_motion_kozai)\n--\n\n"
    "Brouwer mean motion (rev/day) of a Kozai mean motion (rev/day), WGS-72 constants; inclination in rad.");

}  // namespace

void add_functions(PyObject* module) {
    py::add_function(module, &mean_motion_def);
    py::add_function(module, &sma_def);
    py::add_function(module, &kozai_def);
    py::add_function(module, &brouwer_def);
}

}  // namespace tarvelo::bindings::elements
