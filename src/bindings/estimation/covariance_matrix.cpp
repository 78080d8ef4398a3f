// CovarianceMatrix: an immutable square covariance tagged with its coordinate basis.
#include <cmath>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"

namespace tarvelo::py {
namespace {

using elements::CovarianceMatrix;
using elements::CovarianceType;

namespace TARVELO_FILE_LOCAL {

// The value inside an object known to be a CovarianceMatrix; the class is immutable.
const CovarianceMatrix& held(PyObject* self) { return value_of<CovarianceMatrix>(self); }

// Squares each standard deviation into a variance on the diagonal and leaves every off-diagonal
// entry zero: sigmas [0.1, 2] give diag(0.01, 4). A negative sigma squares to the same variance as
// its absolute value.
CovarianceMatrix create(std::vector<double> sigmas, CovarianceType covariance_type) {
    Eigen::VectorXd variances(static_cast<Eigen::Index>(sigmas.size()));
    for (std::size_t i = 0; i < sigmas.size(); ++i) variances[static_cast<Eigen::Index>(i)] = sigmas[i] * sigmas[i];
    // asDiagonal is only a view, so it is copied into a dense MatrixXd before create. A failure
    // reported by create is raised through value_or_raise.
    return value_or_raise(CovarianceMatrix::create(Eigen::MatrixXd(variances.asDiagonal()), covariance_type));
}

CovarianceMatrix from_matrix(std::vector<std::vector<double>> rows, CovarianceType covariance_type) {
    // Checked first: n comes from the row count, so an empty list would otherwise send a 0 x 0
    // matrix on to create.
    if (rows.empty()) raise(PyExc_ValueError, "covariance matrix must have at least one row");
    const auto n = static_cast<Eigen::Index>(rows.size());
    Eigen::MatrixXd m(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i)];
        // Each row must have exactly n entries. Rows [[1, 0], [0]] fail on the second row with
        // ValueError, and the partly filled matrix is dropped.
        if (static_cast<Eigen::Index>(row.size()) != n) raise(PyExc_ValueError, "covariance matrix must be square");
        for (Eigen::Index j = 0; j < n; ++j) m(i, j) = row[static_cast<std::size_t>(j)];
    }
    // The entries go to create as given, with no symmetrisation.
    return value_or_raise(CovarianceMatrix::create(std::move(m), covariance_type));
}

// The row-major inverse of from_matrix: each outer entry is one row, filled left to right by
// push_back into the presized outer list.
std::vector<std::vector<double>> rows_of(const CovarianceMatrix& c) {
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(c.matrix.rows()));
    for (Eigen::Index i = 0; i < c.matrix.rows(); ++i)
        for (Eigen::Index j = 0; j < c.matrix.cols(); ++j) rows[static_cast<std::size_t>(i)].push_back(c.matrix(i, j));
    return rows;
}

std::vector<double> sigmas_of(const CovarianceMatrix& c) {
    std::vector<double> out;
    // std::sqrt of a negative diagonal entry yields NaN rather than an error. A variance of 4
    // gives 2.
    for (Eigen::Index i = 0; i < c.matrix.rows(); ++i) out.push_back(std::sqrt(c.matrix(i, i)));
    return out;
}

std::int64_t dimension_of(const CovarianceMatrix& c) { return c.matrix.rows(); }
// position_sigma and velocity_sigma return an expected; an error from either is raised when the
// property is read.
double position_sigma_of(const CovarianceMatrix& c) { return value_or_raise(c.position_sigma()); }
double velocity_sigma_of(const CovarianceMatrix& c) { return value_or_raise(c.velocity_sigma()); }
CovarianceType type_of(const CovarianceMatrix& c) { return c.covariance_type; }

// The shared borrow stays held while held(self) is read and converted, so no exclusive borrow can
// take the object during the conversion.
CovarianceMatrix to_type(PyObject* self, CovarianceType target, elements::CartesianState reference_state) {
    SharedBorrow borrowed(borrow_of<CovarianceMatrix>(self));
    return value_or_raise(held(self).to_type(target, reference_state));
}

// Converts through the equinoctial basis and takes the square root of its first diagonal entry as
// the semi-major-axis variance: 0.25 km² gives 0.5 km. A conversion error raises.
double semi_major_axis_sigma(PyObject* self, elements::CartesianState reference_state) {
    SharedBorrow borrowed(borrow_of<CovarianceMatrix>(self));
    const auto equinoctial = value_or_raise(held(self).to_type(CovarianceType::Equinoctial, reference_state));
    return std::sqrt(equinoctial.matrix(0, 0));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property is registered with a null setter, so the object is read-only after construction.
// Matrix and sigma values cross to Python as nested lists and lists of floats.
PyTypeObject* ClassBinding<CovarianceMatrix>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = CovarianceMatrix;
    return class_builder<C>("tarvelo.estimation.CovarianceMatrix",
                            "Square covariance matrix with an explicit frame convention.")
        .constructor<create>({req("sigmas"), req("covariance_type")})
        .def(static_method<"from_matrix", from_matrix>(
            {req("rows"), req("covariance_type")},
            "A covariance from its rows, stored unchanged (neither symmetry nor definiteness is tested)."))
        .property("matrix", derived_getter<C, rows_of>, nullptr, "The rows of the matrix.")
        .property("sigmas", derived_getter<C, sigmas_of>, nullptr,
                  "Square roots of the diagonal (NaN for a negative element).")
        .property("dimension", derived_getter<C, dimension_of>, nullptr, "The number of rows.")
        .property("position_sigma", derived_getter<C, position_sigma_of>, nullptr,
                  "sqrt of the position variances' sum (km); Cartesian layouts of at least 6x6.")
        .property("velocity_sigma", derived_getter<C, velocity_sigma_of>, nullptr,
                  "sqrt of the velocity variances' sum (km/s); Cartesian layouts of at least 6x6.")
        .property("covariance_type", derived_getter<C, type_of>, nullptr, "The coordinate basis.")
        .def(method<"to_type", to_type>(
            {req("target"), req("reference_state")},
            "This covariance in the target basis; reference_state gives the RIC axes and the epoch of frame "
            "rotations."))
        .def(method<"get_semi_major_axis_sigma", semi_major_axis_sigma>(
            {req("reference_state")}, "The 1-sigma of the semi-major axis (km), through the equinoctial basis."))
        .build();
}

}  // namespace tarvelo::py
