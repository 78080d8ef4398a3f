/*
 * Validates a covariance before wrapping it with its type: squareness first, then, for an inertial
 * type, that its frame is one accepted for inertial covariances.
 */
#include "estimation/covariance_matrix.hpp"

#include <fmt/format.h>

namespace tarvelo::estimation {

std::expected<CovarianceMatrix, std::string> CovarianceMatrix::create(Eigen::MatrixXd matrix, CovarianceType type) {
    if (matrix.rows() != matrix.cols())
        return std::unexpected(fmt::format("covariance matrix must be square, got {}x{}", matrix.rows(), matrix.cols()));
    // Dereferencing the inertial_frame result relies on the && short-circuit, so it only happens
    // for inertial types.
    if (is_inertial(type) && !inertial_covariance(*inertial_frame(type))) {
        return std::unexpected(fmt::format(
            "CovarianceType::Inertial requires an inertial ReferenceFrame (TEME, J2000, or GCRS); got {}",
            frames::to_string(*inertial_frame(type))));
    }
    return CovarianceMatrix{std::move(matrix), type};
}

}  // namespace tarvelo::estimation
