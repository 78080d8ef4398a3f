// Chebyshev fit and evaluation.
#include "bindings/math/math.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "math/chebyshev.hpp"

namespace tarvelo::bindings::math {
namespace {

namespace core = tarvelo::math;

template <typename T>
PyObject* fit_result(const std::expected<T, core::ChebyshevFitError>& fit) {
    if (!fit) py::raise(PyExc_ValueError, fit.error().message());
    return py::to_py(*fit);
}

PyObject* fit_chebyshev(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("fit_chebyshev", {py::req("xs"), py::req("ys"), py::req("degree")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto xs = a.get<std::vector<double>>(0);
        const auto ys = a.get<std::vector<double>>(1);
        const auto degree = a.get<std::uint64_t>(2);
        return fit_result(core::fit_chebyshev(xs, ys, degree));
    });
}

PyObject* fit_chebyshev_multi(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("fit_chebyshev_multi",
                                             {py::req("xs"), py::req("ys_columns"), py::req("degree")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto xs = a.get<std::vector<double>>(0);
        const auto columns = a.get<std::vector<std::vector<double>>>(1);
        const auto degree = a.get<std::uint64_t>(2);
        if (columns.empty()) return py::to_py(columns);
        return fit_result(core::fit_chebyshev_multi(xs, columns, degree));
    });
}

PyObject* eval_chebyshev(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("eval_chebyshev", {py::req("coefficients"), py::req("x")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto coefficients = a.get<std::vector<double>>(0);
        const double x = a.get<double>(1);
        return py::to_py(core::eval_chebyshev(coefficients, x));
    });
}

PyMethodDef defs[] = {
    py::function_def("fit_chebyshev", fit_chebyshev,
                     "fit_chebyshev(xs, ys, degree)\n--\n\nLeast-squares Chebyshev coefficients [c0, ..., c_degree] "
                     "of ys against xs in [-1, 1]; raises ValueError for unequal lengths, too few samples or a "
                     "rank-deficient design."),
    py::function_def("fit_chebyshev_multi", fit_chebyshev_multi,
                     "fit_chebyshev_multi(xs, ys_columns, degree)\n--\n\nFits every column against the shared xs "
                     "with one decomposition; returns one coefficient list per column."),
    py::function_def("eval_chebyshev", eval_chebyshev,
                     "eval_chebyshev(coefficients, x)\n--\n\nEvaluates sum(c_j * T_j(x)) by the Clenshaw recurrence."),
};

}  // namespace

void add_chebyshev(PyObject* module) {
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::math
