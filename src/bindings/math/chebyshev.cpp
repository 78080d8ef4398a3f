// Chebyshev fit and evaluation.
#include "math/chebyshev.hpp"

#include "bindings/math/math.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"

namespace tarvelo::bindings::math {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::math;

// Takes its arguments by value in their Python-facing types and forwards them to the core fit. Per
// the docstring, a ChebyshevFitError reaches Python as ValueError.
std::expected<std::vector<double>, core::ChebyshevFitError> fit_chebyshev(std::vector<double> xs,
                                                                          std::vector<double> ys,
                                                                          std::uint64_t degree) {
    return core::fit_chebyshev(xs, ys, degree);
}

std::expected<std::vector<std::vector<double>>, core::ChebyshevFitError> fit_chebyshev_multi(
    std::vector<double> xs, std::vector<std::vector<double>> columns, std::uint64_t degree) {
    // An empty column list returns an empty result without calling the core. In that case no error
    // is raised, even for mismatched xs or an unusable degree.
    if (columns.empty()) return columns;
    return core::fit_chebyshev_multi(xs, columns, degree);
}

// Forwards to the core evaluation. Per the docstring, it evaluates the series with the Clenshaw
// recurrence.
double eval_chebyshev(std::vector<double> coefficients, double x) { return core::eval_chebyshev(coefficients, x); }

// add_chebyshev registers these three entries in array order. The array is file-local and static,
// so the entries outlive module setup.
PyMethodDef defs[] = {
    py::function<"fit_chebyshev", fit_chebyshev>(
        {py::req("xs"), py::req("ys"), py::req("degree")},
        "Least-squares Chebyshev coefficients [c0, ..., c_degree] of ys against xs in "
        "[-1, 1]; raises ValueError for unequal lengths, too few samples or a rank-deficient "
        "design."),
    py::function<"fit_chebyshev_multi", fit_chebyshev_multi>(
        {py::req("xs"), py::req("ys_columns"), py::req("degree")},
        "Fits every column against the shared xs with one decomposition; returns one "
        "coefficient list per column."),
    py::function<"eval_chebyshev", eval_chebyshev>({py::req("coefficients"), py::req("x")},
                                                   "Evaluates sum(c_j * T_j(x)) by the Clenshaw recurrence."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Unlike the frames functions, the entries are added straight from this table, with no roster to
// reorder or filter them.
void add_chebyshev(PyObject* module) {
    using namespace TARVELO_FILE_LOCAL;
    for (PyMethodDef& def : defs) py::add_function(module, &def);
}

}  // namespace tarvelo::bindings::math
