// Hermite interpolation over one step and four-point barycentric interpolation.
#include "bindings/math/hermite_endpoint.hpp"
#include "bindings/math/math.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/eigen_convert.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "math/barycentric.hpp"

namespace tarvelo::bindings::math {
namespace {

namespace core = tarvelo::math;
using Quad = std::array<double, 4>;
using Vector3 = Eigen::Vector3d;

PyObject* state_pair(const std::pair<Vector3, Vector3>& pv) {
    return py::make_tuple({py::to_py(pv.first), py::to_py(pv.second)});
}

PyObject* quintic_hermite(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("quintic_hermite",
                                             {py::req("start"), py::req("end"), py::req("h"), py::req("tau")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto start = a.get<core::HermiteEndpoint>(0);
        const auto end = a.get<core::HermiteEndpoint>(1);
        const double h = a.get<double>(2), tau = a.get<double>(3);
        return state_pair(core::quintic_hermite(start, end, h, tau));
    });
}

PyObject* cubic_hermite(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature(
            "cubic_hermite", {py::req("p0"), py::req("v0"), py::req("p1"), py::req("v1"), py::req("h"), py::req("tau")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto p0 = a.get<Vector3>(0), v0 = a.get<Vector3>(1), p1 = a.get<Vector3>(2), v1 = a.get<Vector3>(3);
        const double h = a.get<double>(4), tau = a.get<double>(5);
        return state_pair(core::cubic_hermite(p0, v0, p1, v1, h, tau));
    });
}

PyObject* weights(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("get_4pt_barycentric_weights", {py::req("xs")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        return py::to_py(core::get_4pt_barycentric_weights(a.get<Quad>(0)));
    });
}

PyObject* coefficients(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("get_4pt_barycentric_coefficients",
                                             {py::req("x"), py::req("xs"), py::req("weights")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const double x = a.get<double>(0);
        const auto xs = a.get<Quad>(1), w = a.get<Quad>(2);
        return py::to_py(core::get_4pt_barycentric_coefficients(x, xs, w));
    });
}

PyObject* apply(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("apply_4pt_coefficients", {py::req("coeffs"), py::req("ys")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto c = a.get<Quad>(0), y = a.get<Quad>(1);
        return py::to_py(core::apply_4pt_coefficients(c, y));
    });
}

PyMethodDef defs[] = {
    py::function_def("quintic_hermite", quintic_hermite,
                     "quintic_hermite(start, end, h, tau)\n--\n\nQuintic Hermite interpolation over one step of h "
                     "seconds; returns (position, velocity) at the fraction tau."),
    py::function_def("cubic_hermite", cubic_hermite,
                     "cubic_hermite(p0, v0, p1, v1, h, tau)\n--\n\nCubic Hermite interpolation over one step of h "
                     "seconds; returns (position, velocity) at the fraction tau."),
    py::function_def("get_4pt_barycentric_weights", weights,
                     "get_4pt_barycentric_weights(xs)\n--\n\nBarycentric weights of four nodes."),
    py::function_def("get_4pt_barycentric_coefficients", coefficients,
                     "get_4pt_barycentric_coefficients(x, xs, weights)\n--\n\nNormalised interpolation coefficients "
                     "at x (a unit vector when x is a node)."),
    py::function_def("apply_4pt_coefficients", apply,
                     "apply_4pt_coefficients(coeffs, ys)\n--\n\nReturns the weighted sum of the four values."),
};

}  // namespace

void add_interpolation(PyObject* module) {
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::math
