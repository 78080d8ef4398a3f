/*
 * Fits Chebyshev series of the first kind by least squares and evaluates them. fit_chebyshev wraps
 * its ordinates as one column for fit_chebyshev_multi, which checks the lengths and the sample
 * count, packs the columns into an n × m matrix and passes it to solve. solve builds the design
 * matrix of T0..Tdegree at each abscissa, takes one thin SVD, rejects a rank below degree + 1 and
 * applies the pseudo-inverse to every column at once. eval_chebyshev sums a series with the
 * Clenshaw recurrence.
 */
#include "math/chebyshev.hpp"

#include <cmath>

#include <Eigen/Dense>
#include <fmt/format.h>

namespace tarvelo::math {
namespace {

// Merges the lambdas into one callable, so std::visit picks the branch by the variant's
// alternative.
template <class... F>
struct Overload : F... { using F::operator()...; };

// The spacing of doubles at 1, one factor of the rank tolerance in solve.
constexpr double EPSILON = 2.220446049250313e-16;

// Row i holds T0(x)..T(k-1)(x) from Tj = 2x·Tj-1 − Tj-2; for example x = 0.5 gives 1, 0.5, −0.5,
// −1.
Eigen::MatrixXd design_matrix(std::span<const double> xs, std::size_t k) {
    const auto n = static_cast<Eigen::Index>(xs.size());
    Eigen::MatrixXd a(n, static_cast<Eigen::Index>(k));
    for (Eigen::Index i = 0; i < n; ++i) {
        const double x = xs[static_cast<std::size_t>(i)];
        a(i, 0) = 1.0;
        if (k >= 2) a(i, 1) = x;
        for (Eigen::Index j = 2; j < static_cast<Eigen::Index>(k); ++j)
            a(i, j) = (x * 2.0) * a(i, j - 1) - a(i, j - 2);
    }
    return a;
}

// Solves every column of `ys` (n × m) in the least-squares sense through one SVD of the design matrix.
std::expected<Eigen::MatrixXd, ChebyshevFitError> solve(std::span<const double> xs, const Eigen::MatrixXd& ys,
                                                        std::uint64_t degree) {
    const std::size_t k = degree + 1;
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(design_matrix(xs, k), Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& sigma = svd.singularValues();
    double sigma_max = 0.0;
    for (double s : sigma)
        if (!std::isnan(s) && s > sigma_max) sigma_max = s;
    // Singular values at or below sigma_max · n · ε count as zero; NaN values are skipped when the
    // maximum is taken.
    const double tolerance = (sigma_max * static_cast<double>(xs.size())) * EPSILON;
    std::uint64_t rank = 0;
    for (double s : sigma)
        if (s > tolerance) ++rank;
    // A rank below k means there are too few distinct abscissae to fix every coefficient; for
    // example, five samples at only two distinct x cannot fit degree 2.
    if (rank < k) return std::unexpected(ChebyshevFitError(ChebyshevFitError::RankDeficient{degree, rank}));
    // Forms V Σ⁻¹ Uᵀ y for all columns: each row of Uᵀ y is divided by its singular value.
    Eigen::MatrixXd b = svd.matrixU().transpose() * ys;
    for (Eigen::Index i = 0; i < b.rows(); ++i) {
        if (sigma[i] > tolerance) b.row(i) /= sigma[i];
        else b.row(i).setZero();
    }
    return svd.matrixV() * b;
}

std::vector<double> column(const Eigen::MatrixXd& c, Eigen::Index j) {
    return std::vector<double>(c.col(j).data(), c.col(j).data() + c.rows());
}

}  // namespace

std::string ChebyshevFitError::message() const {
    return std::visit(
        Overload{
            [](const LengthMismatch& e) {
                return fmt::format("Chebyshev fit requires equal-length samples but got {} abscissae and {} ordinates",
                                   e.abscissae, e.ordinates);
            },
            [](const TooFewSamples& e) {
                // Widened to 128 bits, so degree + 1 prints correctly even at the largest degree.
                return fmt::format("Chebyshev fit of degree {} needs at least {} samples but only {} were supplied",
                                   e.degree, static_cast<unsigned __int128>(e.degree) + 1, e.samples);
            },
            [](const RankDeficient& e) {
                return fmt::format("Chebyshev fit of degree {} is rank-deficient (design-matrix rank {} < {} "
                                   "required); the abscissae do not span enough distinct points",
                                   e.degree, e.rank, e.degree + 1);
            },
        },
        kind_);
}

std::expected<std::vector<double>, ChebyshevFitError> fit_chebyshev(std::span<const double> xs,
                                                                    std::span<const double> ys, std::uint64_t degree) {
    // Copies the ordinates into one vector, so they can be passed on as a single-column span.
    const std::vector<double> only(ys.begin(), ys.end());
    auto columns = fit_chebyshev_multi(xs, std::span(&only, 1), degree);
    if (!columns) return std::unexpected(columns.error());
    return std::move(columns->front());
}

std::expected<std::vector<std::vector<double>>, ChebyshevFitError> fit_chebyshev_multi(
    std::span<const double> xs, std::span<const std::vector<double>> columns, std::uint64_t degree) {
    const std::size_t n = xs.size();
    for (const auto& c : columns)
        if (c.size() != n) return std::unexpected(ChebyshevFitError(ChebyshevFitError::LengthMismatch{n, c.size()}));
    // degree + 1 would wrap at the largest degree.
    if (n <= degree) return std::unexpected(ChebyshevFitError(ChebyshevFitError::TooFewSamples{degree, n}));
    // One ordinate column per input vector; with no columns a successful fit returns an empty
    // list.
    Eigen::MatrixXd ys(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(columns.size()));
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (std::size_t i = 0; i < n; ++i) ys(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = columns[j][i];
    const auto c = solve(xs, ys, degree);
    if (!c) return std::unexpected(c.error());
    std::vector<std::vector<double>> out;
    for (Eigen::Index j = 0; j < c->cols(); ++j) out.push_back(column(*c, j));
    return out;
}

double eval_chebyshev(std::span<const double> c, double x) {
    const std::size_t m = c.size();
    if (m == 0) return 0.0;
    if (m == 1) return c[0];
    double b1 = 0.0, b2 = 0.0;  // b(j+1), b(j+2)
    // The early returns leave m ≥ 2, so j starts at least at 1 and the unsigned loop ends at 0
    // without wrapping.
    for (std::size_t j = m - 1; j >= 1; --j) {
        const double bj = ((x * 2.0) * b1 + c[j]) - b2;
        b2 = b1;
        b1 = bj;
    }
    // The last step multiplies by x, not 2x, so c0 enters unhalved: c = {1, 2} at x = 0.5 gives b1
    // = 2, then 2·0.5 + 1 = 2 = 1·T0 + 2·T1.
    return (b1 * x + c[0]) - b2;
}

}  // namespace tarvelo::math
