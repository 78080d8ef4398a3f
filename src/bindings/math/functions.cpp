// Statistics, angle wrapping, safe functions and the regression line.
#include <optional>

#include "bindings/math/math.hpp"
#include "bindings/toolkit/args.hpp"
#include "bindings/toolkit/guard.hpp"
#include "bindings/toolkit/module.hpp"
#include "math/angles.hpp"
#include "math/safe_functions.hpp"
#include "math/statistics.hpp"

namespace tarvelo::bindings::math {
namespace {

namespace core = tarvelo::math;

// A function of one float.
template <const char* Name, double (*Fn)(double)>
PyObject* unary(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* param) {
    static const py::Signature signature(Name, {py::req(param)});
    const auto a = py::parse(signature, args, nargs, kwnames);
    return py::to_py(Fn(a.get<double>(0)));
}

#define TARVELO_UNARY(NAME, PARAM, FN)                                                               \
    constexpr char NAME##_name[] = #NAME;                                                            \
    PyObject* NAME(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {     \
        return py::guard([&] { return unary<NAME##_name, FN>(self, args, nargs, kwnames, PARAM); }); \
    }

TARVELO_UNARY(wrap_angle, "angle", core::wrap_angle)
TARVELO_UNARY(wrap_delta_angle, "delta", core::wrap_delta_angle)
TARVELO_UNARY(wrap_degrees, "angle", core::wrap_degrees)
TARVELO_UNARY(safe_ln, "x", core::safe_ln)
TARVELO_UNARY(safe_acos, "x", core::safe_acos)
TARVELO_UNARY(safe_asin, "x", core::safe_asin)
#undef TARVELO_UNARY

PyObject* get_fractional_modulo(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("get_fractional_modulo", {py::req("a"), py::req("b")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const double x = a.get<double>(0), y = a.get<double>(1);
        return py::to_py(core::get_fractional_modulo(x, y));
    });
}

PyObject* actan(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature("actan", {py::req("y"), py::req("x")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const double y = a.get<double>(0), x = a.get<double>(1);
        return py::to_py(core::actan(y, x));
    });
}

// A statistic of one float list, None for an empty list.
template <const char* Name, std::optional<double> (*Fn)(std::span<const double>)>
PyObject* statistic(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&] {
        static const py::Signature signature(Name, {py::req("values")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        return py::to_py(Fn(a.get<std::vector<double>>(0)));
    });
}
constexpr char mean_name[] = "mean";
constexpr char median_name[] = "median";
constexpr char rms_name[] = "rms";

PyObject* linear_regression(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return py::guard([&]() -> PyObject* {
        static const py::Signature signature("linear_regression", {py::req("t"), py::req("y")});
        const auto a = py::parse(signature, args, nargs, kwnames);
        const auto t = a.get<std::vector<double>>(0);
        const auto y = a.get<std::vector<double>>(1);
        const auto line = core::linear_regression(t, y);
        if (!line) Py_RETURN_NONE;
        return py::make_tuple({py::to_py(line->first), py::to_py(line->second)});
    });
}

PyMethodDef defs[] = {
    py::function_def("get_fractional_modulo", get_fractional_modulo,
                     "get_fractional_modulo(a, b)\n--\n\nReturns a - b * trunc(a / b), the remainder with the sign of a."),
    py::function_def("wrap_angle", wrap_angle, "wrap_angle(angle)\n--\n\nWraps an angle in radians into [0, 2*pi)."),
    py::function_def("wrap_delta_angle", wrap_delta_angle,
                     "wrap_delta_angle(delta)\n--\n\nWraps an angle difference in radians into [-pi, pi)."),
    py::function_def("wrap_degrees", wrap_degrees, "wrap_degrees(angle)\n--\n\nWraps an angle in degrees into [0, 360)."),
    py::function_def("actan", actan, "actan(y, x)\n--\n\nReturns atan2(y, x) moved into [0, 2*pi)."),
    py::function_def("safe_ln", safe_ln,
                     "safe_ln(x)\n--\n\nReturns ln(x), or ln(1e-300) when x is not positive."),
    py::function_def("safe_acos", safe_acos, "safe_acos(x)\n--\n\nReturns acos of x clamped to [-1, 1]."),
    py::function_def("safe_asin", safe_asin, "safe_asin(x)\n--\n\nReturns asin of x clamped to [-1, 1]."),
    py::function_def("mean", statistic<mean_name, core::mean>,
                     "mean(values)\n--\n\nReturns the arithmetic mean, or None for an empty list."),
    py::function_def("median", statistic<median_name, core::median>,
                     "median(values)\n--\n\nReturns the median (mean of the two middle values for an even count), "
                     "or None for an empty list."),
    py::function_def("rms", statistic<rms_name, core::rms>,
                     "rms(values)\n--\n\nReturns the root mean square, or None for an empty list."),
    py::function_def("linear_regression", linear_regression,
                     "linear_regression(t, y)\n--\n\nReturns the least-squares line as (intercept, slope), or None "
                     "for fewer than two samples, unequal lengths or equal abscissae."),
};

}  // namespace

void add_functions(PyObject* module) {
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::math
