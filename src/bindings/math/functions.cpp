// Statistics, angle wrapping, safe functions and the regression line.
#include <optional>

#include "bindings/math/math.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "math/angles.hpp"
#include "math/safe_functions.hpp"
#include "math/statistics.hpp"

namespace tarvelo::bindings::math {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::math;

// A statistic of one float list, None for an empty list.
template <std::optional<double> (*Fn)(std::span<const double>)>
std::optional<double> statistic(std::vector<double> values) {
    // Fn receives the converted vector as a span, and its result is returned unchanged, so Fn
    // alone decides the empty-list case.
    return Fn(values);
}

// Both sequences arrive as vectors converted from the Python arguments. The length, count and
// equal-abscissae checks in the docstring belong to core::linear_regression, because this wrapper
// only passes its result through.
std::optional<std::pair<double, double>> linear_regression(std::vector<double> t, std::vector<double> y) {
    return core::linear_regression(t, y);
}

// Each py::function joins a Python name, the core routine it calls, the required keyword names in
// parameter order, and the docstring. The entries are handed to py::add_function by address, so
// the array lives at namespace scope rather than on the stack.
PyMethodDef defs[] = {
    py::function<"get_fractional_modulo", core::get_fractional_modulo>(
        {py::req("a"), py::req("b")}, "Returns a - b * trunc(a / b), the remainder with the sign of a."),
    py::function<"wrap_angle", core::wrap_angle>({py::req("angle")}, "Wraps an angle in radians into [0, 2*pi)."),
    py::function<"wrap_delta_angle", core::wrap_delta_angle>({py::req("delta")},
                                                             "Wraps an angle difference in radians into [-pi, pi)."),
    py::function<"wrap_degrees", core::wrap_degrees>({py::req("angle")}, "Wraps an angle in degrees into [0, 360)."),
    py::function<"actan", core::actan>({py::req("y"), py::req("x")}, "Returns atan2(y, x) moved into [0, 2*pi)."),
    py::function<"safe_ln", core::safe_ln>({py::req("x")}, "Returns ln(x), or ln(1e-300) when x is not positive."),
    py::function<"safe_acos", core::safe_acos>({py::req("x")}, "Returns acos of x clamped to [-1, 1]."),
    py::function<"safe_asin", core::safe_asin>({py::req("x")}, "Returns asin of x clamped to [-1, 1]."),
    py::function<"mean", statistic<core::mean>>({py::req("values")},
                                                "Returns the arithmetic mean, or None for an empty list."),
    py::function<"median", statistic<core::median>>(
        {py::req("values")},
        "Returns the median (mean of the two middle values for an even count), "
        "or None for an empty list."),
    py::function<"rms", statistic<core::rms>>({py::req("values")},
                                              "Returns the root mean square, or None for an empty list."),
    py::function<"linear_regression", linear_regression>(
        {py::req("t"), py::req("y")},
        "Returns the least-squares line as (intercept, slope), or None for fewer than "
        "two samples, unequal lengths or equal abscissae."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Adds the entries in array order; build_math calls this before the Chebyshev, HermiteEndpoint and
// interpolation groups.
void add_functions(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::math
