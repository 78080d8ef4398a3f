/*
 * Fits short arcs by least squares. fit_polynomial normalises each sample's time, builds weighted
 * normal equations in solve_normal and factors them with a pivot-checked Cholesky; it tries a
 * quadratic first and falls back to a line. The factor gives both the coefficients and the inverse
 * normal matrix, which becomes the covariance. When there are spare samples, the residuals scale
 * that covariance. fit_line is a separate unweighted closed-form line.
 */
#include "estimation/tracklets/polynomial_fit.hpp"

#include <cmath>

#include <Eigen/Dense>

namespace tarvelo::estimation {
namespace {

// The Cholesky factor of a normal matrix, refused when a pivot is not strictly positive before
// its square root is taken (a NaN pivot is refused too).
template <int N>
std::optional<Eigen::Matrix<double, N, N>> fit_cholesky(const Eigen::Matrix<double, N, N>& a) {
    Eigen::Matrix<double, N, N> l = Eigen::Matrix<double, N, N>::Zero();
    for (int j = 0; j < N; ++j) {
        double pivot = a(j, j);
        for (int k = 0; k < j; ++k) pivot -= l(j, k) * l(j, k);
        // The negated test also refuses NaN, zero and negative pivots. For a line through two
        // samples at the same u, the second pivot is s2 - s1^2 / s0 = 2wu^2 - 2wu^2 = 0 in exact
        // arithmetic, so coincident times are refused here.
        if (!(pivot > 0.0)) return std::nullopt;
        l(j, j) = std::sqrt(pivot);
        for (int i = j + 1; i < N; ++i) {
            double s = a(i, j);
            for (int k = 0; k < j; ++k) s -= l(i, k) * l(j, k);
            l(i, j) = s / l(j, j);
        }
    }
    return l;
}

template <int N>
struct Normal {
    Eigen::Matrix<double, N, 1> coefficients;
    Eigen::Matrix<double, N, N> inverse;
};

// Solves the weighted normal equations of a degree N - 1 polynomial in u.
template <int N>
std::optional<Normal<N>> solve_normal(const std::vector<double>& u, const std::vector<double>& y,
                                      const std::vector<double>& w) {
    // s[k] is the weighted power sum of w u^k for k = 0 to 2N - 2, and b(k) is the sum of w y u^k.
    // Row r, column c of the normal matrix is s[r + c].
    std::array<double, 2 * N - 1> s{};
    Eigen::Matrix<double, N, 1> b = Eigen::Matrix<double, N, 1>::Zero();
    for (std::size_t i = 0; i < u.size(); ++i) {
        double power = 1.0;
        for (int k = 0; k < 2 * N - 1; ++k) {
            s[k] += w[i] * power;
            if (k < N) b(k) += w[i] * y[i] * power;
            power *= u[i];
        }
    }
    Eigen::Matrix<double, N, N> normal;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) normal(r, c) = s[r + c];
    const auto l = fit_cholesky<N>(normal);
    if (!l) return std::nullopt;
    const auto lower = l->template triangularView<Eigen::Lower>();
    const auto upper = l->transpose().template triangularView<Eigen::Upper>();
    Normal<N> out;
    // Solving L z = b and then L^T x = z gives the coefficients. The same two solves against the
    // identity give the inverse normal matrix, which is the unscaled covariance.
    out.coefficients = upper.solve(lower.solve(b));
    out.inverse = upper.solve(lower.solve(Eigen::Matrix<double, N, N>::Identity()));
    return out;
}

}  // namespace

PolynomialFit fit_polynomial(const std::vector<PolynomialSample>& samples, double origin, double scale) {
    PolynomialFit fit;
    fit.scale = scale;
    const std::size_t n = samples.size();
    if (n < 2 || !(std::isfinite(scale) && scale > 0.0)) return fit;
    std::vector<double> u(n), y(n), w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& s = samples[i];
        if (!std::isfinite(s.t) || !std::isfinite(s.y) || !(std::isfinite(s.sigma) && s.sigma > 0.0)) return fit;
        // Example: t = 130, origin = 100 and scale = 60 give u = 0.5, and sigma = 0.1 gives weight
        // 100.
        u[i] = (s.t - origin) / scale;
        y[i] = s.y;
        w[i] = 1.0 / (s.sigma * s.sigma);
    }
    if (n >= 3) {
        if (const auto quadratic = solve_normal<3>(u, y, w)) {
            fit.coefficient_count = 3;
            for (int k = 0; k < 3; ++k) fit.coefficients[k] = (*quadratic).coefficients(k);
            fit.covariance = quadratic->inverse;
        }
    }
    if (fit.coefficient_count == 0) {
        const auto line = solve_normal<2>(u, y, w);
        if (!line) return fit;
        fit.coefficient_count = 2;
        fit.coefficients = {line->coefficients(0), line->coefficients(1), 0.0};
        fit.covariance.topLeftCorner<2, 2>() = line->inverse;
    }
    const auto p = static_cast<std::size_t>(fit.coefficient_count);
    // With as many samples as coefficients, no degree of freedom is left to measure scatter, so
    // the covariance stays the plain inverse normal matrix.
    if (n == p) {
        fit.status = PolynomialFitStatus::Exact;
        return fit;
    }
    fit.status = PolynomialFitStatus::Validated;
    const auto& c = fit.coefficients;
    double chi2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = (y[i] - (c[0] + c[1] * u[i] + c[2] * u[i] * u[i])) / samples[i].sigma;
        chi2 += r * r;
    }
    // The floor of 1 only ever inflates the covariance. With n = 5, p = 3 and chi2 = 6 the factor
    // is 3; chi2 = 1 gives 0.5, which is raised to 1.
    fit.covariance *= std::max(chi2 / static_cast<double>(n - p), 1.0);
    // A quadratic that a cubic would bend away from carries that difference as model error.
    if (p == 3) {
        // If the cubic's normal matrix is refused, the quadratic keeps only the scaled covariance.
        // Only the diagonal takes the squared differences.
        if (const auto cubic = solve_normal<4>(u, y, w)) {
            for (int k = 0; k < 3; ++k) {
                const double d = c[k] - cubic->coefficients(k);
                fit.covariance(k, k) += d * d;
            }
        }
    }
    return fit;
}

std::optional<std::pair<double, double>> fit_line(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2) return std::nullopt;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = static_cast<double>(points.size());
    // Example: (0, 1) and (1, 3) give sx = 1, sy = 4, sxx = 1, sxy = 3, d = 1, slope 2 and
    // intercept (4 - 2) / 2 = 1. Points that all share one x make d zero.
    const double d = n * sxx - sx * sx;
    if (std::abs(d) < 1e-18) return std::nullopt;  // a NaN determinant passes on to NaN results
    const double slope = (n * sxy - sx * sy) / d;
    return std::pair{(sy - sx * slope) / n, slope};
}

}  // namespace tarvelo::estimation
