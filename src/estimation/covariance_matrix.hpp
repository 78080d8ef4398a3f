#pragma once
// A square state covariance and the basis it is expressed in.
#include <expected>
#include <string>

#include <Eigen/Core>

#include "estimation/covariance_type.hpp"

namespace tarvelo::estimation {

struct CovarianceMatrix {
    Eigen::MatrixXd matrix;
    CovarianceType type = CovarianceType::InertialTeme;

    // Fails for a matrix that is not square, or an inertial type whose frame is
    // not TEME, J2000 or GCRS.
    [[nodiscard]] static std::expected<CovarianceMatrix, std::string> create(Eigen::MatrixXd matrix,
                                                                             CovarianceType type);

    bool operator==(const CovarianceMatrix& other) const {
        return type == other.type && matrix.rows() == other.matrix.rows() && matrix.cols() == other.matrix.cols() &&
               matrix == other.matrix;
    }
};

}  // namespace tarvelo::estimation
