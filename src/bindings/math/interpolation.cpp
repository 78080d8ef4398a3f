// Hermite interpolation over one step and four-point barycentric interpolation.
#include "bindings/math/hermite_endpoint.hpp"
#include "bindings/math/math.hpp"
#include "bindings/toolkit/eigen_convert.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "math/barycentric.hpp"

namespace tarvelo::bindings::math {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::math;

// Each entry binds a core routine directly, with no wrapper. The names listed are the keywords
// Python callers use. The four-point routines chain together: the weights of xs feed the
// coefficients at x, and those coefficients are then applied to ys.
PyMethodDef defs[] = {
    py::function<"quintic_hermite", core::quintic_hermite>(
        {py::req("start"), py::req("end"), py::req("h"), py::req("tau")},
        "Quintic Hermite interpolation over one step of h seconds; returns (position, "
        "velocity) at the fraction tau."),
    py::function<"cubic_hermite", core::cubic_hermite>(
        {py::req("p0"), py::req("v0"), py::req("p1"), py::req("v1"), py::req("h"), py::req("tau")},
        "Cubic Hermite interpolation over one step of h seconds; returns (position, velocity) at the fraction tau."),
    py::function<"get_4pt_barycentric_weights", core::get_4pt_barycentric_weights>(
        {py::req("xs")}, "Barycentric weights of four nodes."),
    py::function<"get_4pt_barycentric_coefficients", core::get_4pt_barycentric_coefficients>(
        {py::req("x"), py::req("xs"), py::req("weights")},
        "Normalised interpolation coefficients at x (a unit vector when x is a node)."),
    py::function<"apply_4pt_coefficients", core::apply_4pt_coefficients>(
        {py::req("coeffs"), py::req("ys")}, "Returns the weighted sum of the four values."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Adds the entries in array order; build_math calls this last of the math groups, after the
// HermiteEndpoint class that quintic_hermite takes has been added.
void add_interpolation(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::math
