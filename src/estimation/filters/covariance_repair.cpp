#include "estimation/filters/covariance_repair.hpp"

#include <cmath>
#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

namespace tarvelo::estimation {
namespace {

// Eigen's LLT succeeds only when every pivot is strictly positive; a NaN pivot fails it too.
std::optional<Eigen::MatrixXd> cholesky(const Eigen::MatrixXd& s) {
    Eigen::LLT<Eigen::MatrixXd> llt(s);
    if (llt.info() != Eigen::Success) return std::nullopt;
    Eigen::MatrixXd l = llt.matrixL();
    if (!l.allFinite()) return std::nullopt;
    return l;
}

}  // namespace

Eigen::MatrixXd symmetrize_matrix(const Eigen::MatrixXd& p) {
    Eigen::MatrixXd s = p.transpose();
    s += p;
    return s * 0.5;
}

std::optional<Eigen::MatrixXd> cholesky_with_eigen_floor(const Eigen::MatrixXd& p) {
    if (auto direct = cholesky(symmetrize_matrix(p))) return direct;
    const Eigen::MatrixXd s = symmetrize_matrix(p);
    if (!s.allFinite()) return std::nullopt;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(s);
    if (eig.info() != Eigen::Success) return std::nullopt;
    Eigen::VectorXd lambda = eig.eigenvalues();
    double lambda_max = 0.0;
    for (const double l : lambda)
        if (!std::isnan(l) && l > lambda_max) lambda_max = l;
    // Relative floor 1e-10 keeps the repair a tiny perturbation of a healthy spectrum; the
    // absolute one keeps an all-negative (or zero) spectrum factorable.
    const double floor = std::max(1e-10 * lambda_max, std::numeric_limits<double>::min());
    for (double& l : lambda)
        if (std::isnan(l) || l < floor) l = floor;
    const Eigen::MatrixXd& v = eig.eigenvectors();
    const Eigen::MatrixXd rebuilt = (v * lambda.asDiagonal()) * v.transpose();
    return cholesky(rebuilt);
}

}  // namespace tarvelo::estimation
