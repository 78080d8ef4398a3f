#pragma once
// The one state covariance of the system: a square matrix tagged with the coordinates it is
// expressed in. Rows 0-5 are position [km] and velocity [km/s] (Cartesian types) or the
// equinoctial elements; rows 6 and 7, when present, are B* and A/m, which every conversion
// carries by identity together with their cross-covariances.
#include <expected>
#include <string>

#include <Eigen/Core>

#include "elements/cartesian_state.hpp"
#include "elements/covariance_type.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::elements {

struct CovarianceMatrix {
    Eigen::MatrixXd matrix;
    CovarianceType covariance_type = CovarianceType::InertialTeme;

    // The matrix as given (no symmetrisation); fails for a matrix that is not square, or an
    // inertial type whose frame is not TEME, J2000 or GCRS.
    [[nodiscard]] static std::expected<CovarianceMatrix, std::string> create(Eigen::MatrixXd matrix,
                                                                             CovarianceType type);

    // sqrt(P00 + P11 + P22) [km] and sqrt(P33 + P44 + P55) [km/s] of a Cartesian layout of at
    // least 6x6; a negative sum gives NaN.
    [[nodiscard]] std::expected<double, std::string> position_sigma() const;
    [[nodiscard]] std::expected<double, std::string> velocity_sigma() const;

    // The covariance in `target` coordinates. `reference` supplies the RIC axes and the epoch
    // of frame rotations; it must be in an inertial frame unless the type is unchanged.
    [[nodiscard]] std::expected<CovarianceMatrix, std::string> to_type(CovarianceType target,
                                                                       const elements::CartesianState& reference) const;

    bool operator==(const CovarianceMatrix& other) const {
        return covariance_type == other.covariance_type && matrix.rows() == other.matrix.rows() &&
               matrix.cols() == other.matrix.cols() && matrix == other.matrix;
    }
};

// Symmetrised T P Tᵀ for an n x n P (n >= 6) and a 6x6 T extended by the identity.
[[nodiscard]] Eigen::MatrixXd transform_covariance(const Eigen::MatrixXd& p, const Eigen::Matrix<double, 6, 6>& t);

// blockdiag(R, R) between two inertial frames at `epoch` (the TEME legs need TT).
[[nodiscard]] std::expected<Eigen::Matrix<double, 6, 6>, std::string> inertial_rotation_6x6(
    frames::ReferenceFrame from, frames::ReferenceFrame to, const time::ModifiedJulianDate& epoch);

// P unchanged when its eigenvalues are all above 64 ulps of the largest; with those below
// lifted to that floor when the most negative is within `tolerance` of the largest;
// otherwise an error. Non-finite entries and a non-positive largest eigenvalue fail.
[[nodiscard]] std::expected<Eigen::MatrixXd, std::string> certify_positive_semidefinite(const Eigen::MatrixXd& p,
                                                                                       double tolerance);

}  // namespace tarvelo::elements
