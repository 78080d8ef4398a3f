#pragma once
// The scaled unscented transform's 2n + 1 sigma points of an equinoctial state and its
// covariance, and their mean and covariance weights. References: Julier, "The scaled unscented
// transformation", ACC 2002; Wan & van der Merwe, "The unscented Kalman filter for nonlinear
// estimation", AS-SPCC 2000.
#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace tarvelo::estimation {

// The default alpha weighs the outer points by 1/(2 alpha^2 n): separately propagated points
// that differ from a smooth map by ~1e-12 km (120 s of LEO flight) move the mean by millimetres.
struct SigmaPointParameters {
    double alpha = 1e-3;  // spread about the mean
    double beta = 2.0;    // prior-distribution term of the centre covariance weight
    double kappa = 0.0;   // secondary scaling
};

struct SigmaPointSet {
    std::vector<Eigen::VectorXd> points;  // x, then x + √c·S columns, then x − √c·S columns
    std::vector<double> mean_weights;
    std::vector<double> covariance_weights;
};

// λ = α²(n + κ) − n, c = λ + n, S the (eigenvalue-floored) Cholesky factor of P; every point is
// regularised as an equinoctial state. Fails with "Cholesky decomposition failed for sigma
// point generation".
[[nodiscard]] std::expected<SigmaPointSet, std::string> generate_sigma_points(const Eigen::VectorXd& x,
                                                                              const Eigen::MatrixXd& p,
                                                                              const SigmaPointParameters& parameters);

}  // namespace tarvelo::estimation
