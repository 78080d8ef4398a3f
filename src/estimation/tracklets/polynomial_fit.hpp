#pragma once
// The weighted polynomial and plain straight-line least squares that summarise a short arc.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Core>

namespace tarvelo::estimation {

enum class PolynomialFitStatus : unsigned char {
    Exact,      // as many samples as coefficients: the covariance is left unscaled
    Validated,  // residual degrees of freedom: the covariance is scaled by the reduced chi-squared
    Failed,
};

// y = c0 + c1 u + c2 u^2 in the normalised time u = (t - tc) / h; c2 = 0 for a line.
struct PolynomialFit {
    PolynomialFitStatus status = PolynomialFitStatus::Failed;
    int coefficient_count = 0;  // 2 (line) or 3 (quadratic)
    std::array<double, 3> coefficients{};
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();  // of (c0, c1, c2); c2 row and column zero for a line
    double scale = 0.0;                                    // h
};

struct PolynomialSample {
    double t;
    double y;
    double sigma;
};

// Weighted (w = 1 / sigma^2) least squares about `origin` with time scale `scale`: quadratic when
// three or more samples give a positive-definite normal matrix, else a line. A Validated fit's
// covariance is scaled by max(chi^2 / (n - p), 1), and a Validated quadratic's variances also take
// the squared difference to a cubic fit, the model error of stopping at degree two.
[[nodiscard]] PolynomialFit fit_polynomial(const std::vector<PolynomialSample>& samples, double origin, double scale);

// Unweighted straight line through (x, y): (intercept, slope); nothing for fewer than two points
// or a vanishing determinant.
[[nodiscard]] std::optional<std::pair<double, double>> fit_line(const std::vector<std::pair<double, double>>& points);

}  // namespace tarvelo::estimation
