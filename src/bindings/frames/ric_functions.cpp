// Rotations into and out of the radial / in-track / cross-track axes of a reference state.
#include "bindings/elements/classes.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/module.hpp"
#include "elements/state_frame_transform.hpp"
#include "frames/ric.hpp"

namespace tarvelo::bindings::frames {
namespace {

namespace core = tarvelo::frames;

// R of the `reference_state` argument; ValueError when the state defines no RIC axes.
core::Matrix3 ric_of(const py::Signature& s, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const auto a = py::parse(s, args, nargs, kwnames);
    return or_raise(tarvelo::elements::ric_rotation_from_inertial(a.get<elements::CartesianState>(0)));
}

PyObject* ric(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature s("ric_rotation_from_inertial", {py::req("reference_state")});
        return py::to_py(ric_of(s, args, nargs, kwnames));
    });
}

PyObject* ric_6(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature s("ric_rotation_from_inertial_6", {py::req("reference_state")});
        return py::to_py(core::ric_rotation_6(ric_of(s, args, nargs, kwnames)));
    });
}

PyObject* inertial_6(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature s("ric_rotation_to_inertial_6", {py::req("reference_state")});
        return py::to_py(core::inertial_rotation_6(ric_of(s, args, nargs, kwnames)));
    });
}

PyMethodDef defs[] = {
    py::function_def("ric_rotation_from_inertial", ric,
                     "ric_rotation_from_inertial(reference_state)\n--\n\nReturns R with rows r/|r|, C x R and "
                     "(r x v)/|r x v| of a CartesianState with velocity, so that v_ric = R v_inertial."),
    py::function_def("ric_rotation_from_inertial_6", ric_6,
                     "ric_rotation_from_inertial_6(reference_state)\n--\n\nReturns diag(R, R), mapping a stacked "
                     "[r; v] (or as T P T^T a covariance) from inertial to RIC; no rotation-rate term."),
    py::function_def("ric_rotation_to_inertial_6", inertial_6,
                     "ric_rotation_to_inertial_6(reference_state)\n--\n\nReturns diag(R^T, R^T), mapping a stacked "
                     "[r; v] from RIC back to inertial."),
};

}  // namespace

std::span<PyMethodDef> ric_functions() { return defs; }

}  // namespace tarvelo::bindings::frames
