#include "estimation/covariance_matrix.hpp"

#include <cmath>

#include <Eigen/Eigenvalues>
#include <fmt/format.h>

#include "elements/state_frame_transform.hpp"
#include "frames/precession_nutation.hpp"

namespace tarvelo::estimation {
namespace {

using Matrix6 = Eigen::Matrix<double, 6, 6>;
using frames::ReferenceFrame;

Matrix6 block_diagonal(const Eigen::Matrix3d& r) {
    Matrix6 m = Matrix6::Zero();
    m.topLeftCorner<3, 3>() = r;
    m.bottomRightCorner<3, 3>() = r;
    return m;
}

// IERS Conventions 2003 frame bias, GCRS to J2000 (dα0 = -14.6 mas, ξ0 = -16.617 mas, η0 = -6.819 mas).
Eigen::Matrix3d frame_bias() {
    Eigen::Matrix3d b;
    b << 0.9999999999999942, -7.078279744199197e-8, 8.056217146976131e-8, 7.078279477857336e-8,
        0.9999999999999969, 3.306041454222136e-8, -8.056217380986969e-8, -3.306040883980551e-8, 0.9999999999999962;
    return b;
}

std::expected<double, std::string> sigma(const CovarianceMatrix& c, const char* name, int first) {
    const auto n = c.matrix.rows();
    if (n < 6 || c.matrix.cols() < 6)
        return std::unexpected(fmt::format("{} requires at least 6x6 covariance, got {}x{}", name, n, n));
    if (c.covariance_type == CovarianceType::Equinoctial) {
        return std::unexpected(fmt::format(
            "{} requires a Cartesian covariance layout (Inertial or Relative); got {}. Convert with to_type first", name,
            to_string(c.covariance_type)));
    }
    return std::sqrt(c.matrix(first, first) + c.matrix(first + 1, first + 1) + c.matrix(first + 2, first + 2));
}

// The equinoctial legs need the element Jacobian, which this library does not provide yet.
std::unexpected<std::string> no_equinoctial() {
    return std::unexpected(std::string("equinoctial covariance conversion is not available"));
}

}  // namespace

std::expected<CovarianceMatrix, std::string> CovarianceMatrix::create(Eigen::MatrixXd matrix, CovarianceType type) {
    if (matrix.rows() != matrix.cols())
        return std::unexpected(fmt::format("covariance matrix must be square, got {}x{}", matrix.rows(), matrix.cols()));
    if (is_inertial(type) && !inertial_covariance(*inertial_frame(type))) {
        return std::unexpected(fmt::format(
            "CovarianceType::Inertial requires an inertial ReferenceFrame (TEME, J2000, or GCRS); got {}",
            frames::to_string(*inertial_frame(type))));
    }
    return CovarianceMatrix{std::move(matrix), type};
}

std::expected<double, std::string> CovarianceMatrix::position_sigma() const { return sigma(*this, "position_sigma", 0); }

std::expected<double, std::string> CovarianceMatrix::velocity_sigma() const { return sigma(*this, "velocity_sigma", 3); }

Eigen::MatrixXd transform_covariance(const Eigen::MatrixXd& p, const Matrix6& t) {
    Eigen::MatrixXd full = Eigen::MatrixXd::Identity(p.rows(), p.cols());
    full.topLeftCorner<6, 6>() = t;
    const Eigen::MatrixXd out = full * p * full.transpose();
    return 0.5 * (out + out.transpose());
}

std::expected<Matrix6, std::string> inertial_rotation_6x6(ReferenceFrame from, ReferenceFrame to,
                                                          const time::ModifiedJulianDate& epoch) {
    if (from == to) return Matrix6::Identity();
    const auto unsupported = [&] {
        return std::unexpected(fmt::format("no inertial-inertial rotation supported from {} to {}",
                                           frames::to_string(from), frames::to_string(to)));
    };
    const auto inertial = [](ReferenceFrame f) {
        return f == ReferenceFrame::TEME || f == ReferenceFrame::J2000 || f == ReferenceFrame::GCRS;
    };
    if (!inertial(from) || !inertial(to)) return unsupported();
    const Eigen::Matrix3d b = frame_bias();
    if (from == ReferenceFrame::GCRS && to == ReferenceFrame::J2000) return block_diagonal(b);
    if (from == ReferenceFrame::J2000 && to == ReferenceFrame::GCRS) return block_diagonal(b.transpose());
    // The remaining pairs pass through TEME, whose orientation depends on the epoch in TT.
    const auto tt = epoch.to_system(time::TimeSystem::TT);
    if (!tt) return std::unexpected("cannot rotate between inertial frames at this epoch: " + tt.error().message());
    const double mjd_tt = static_cast<double>(tt->days) + static_cast<double>(tt->nanoseconds) / 8.64e13;
    const Eigen::Matrix3d n = frames::j2000_to_teme_matrix(mjd_tt, {});
    const Eigen::Matrix3d to_teme = from == ReferenceFrame::J2000 || to == ReferenceFrame::J2000 ? n : Eigen::Matrix3d(n * b);
    return block_diagonal(to == ReferenceFrame::TEME ? to_teme : Eigen::Matrix3d(to_teme.transpose()));
}

std::expected<Eigen::MatrixXd, std::string> certify_positive_semidefinite(const Eigen::MatrixXd& p, double tolerance) {
    if (!p.allFinite())
        return std::unexpected("covariance contains a non-finite entry; cannot certify positive-semidefiniteness");
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(p);
    const Eigen::VectorXd lambda = solver.eigenvalues();  // ascending
    const double largest = lambda.maxCoeff(), smallest = lambda.minCoeff();
    if (largest <= 0.0) {
        return std::unexpected(
            fmt::format("covariance has no positive eigenvalue (largest is {:.6e}); it is not a covariance", largest));
    }
    const double floor = largest * 64.0 * 2.220446049250313e-16;
    if (smallest >= floor) return p;
    if (smallest / largest < -tolerance) {
        return std::unexpected(fmt::format(
            "covariance is indefinite beyond roundoff: smallest eigenvalue {:.6e} is {:.3e} of the largest ({:.6e}), "
            "past the {:.0e} tolerance",
            smallest, smallest / largest, largest, tolerance));
    }
    const Eigen::VectorXd lifted = lambda.cwiseMax(floor);
    const Eigen::MatrixXd rebuilt = solver.eigenvectors() * lifted.asDiagonal() * solver.eigenvectors().transpose();
    return Eigen::MatrixXd(0.5 * (rebuilt + rebuilt.transpose()));
}

std::expected<CovarianceMatrix, std::string> CovarianceMatrix::to_type(CovarianceType target,
                                                                       const elements::CartesianState& reference) const {
    const auto n = matrix.rows();
    if (n < 6 || matrix.cols() < 6)
        return std::unexpected(fmt::format("to_type requires at least a 6x6 covariance, got {}x{}", n, n));
    if (target == covariance_type) return *this;
    const ReferenceFrame frame = reference.reference_frame;
    if (!inertial_covariance(frame)) {
        return std::unexpected(fmt::format("reference_state must be in an inertial frame (TEME, J2000, GCRS); got {}",
                                           frames::to_string(frame)));
    }
    const auto ric = [&]() -> std::expected<Matrix6, std::string> {
        const auto m = elements::ric_rotation_from_inertial(reference);
        if (!m) return std::unexpected(std::string(m.error().message()));
        return block_diagonal(*m);
    };

    // First leg: Cartesian in the reference state's frame.
    Eigen::MatrixXd cartesian;
    if (const auto from = inertial_frame(covariance_type)) {
        const auto rotation = inertial_rotation_6x6(*from, frame, reference.epoch);
        if (!rotation) return std::unexpected(rotation.error());
        cartesian = *from == frame ? matrix : transform_covariance(matrix, *rotation);
    } else if (covariance_type == CovarianceType::Relative) {
        const auto m = ric();
        if (!m) return std::unexpected(m.error());
        cartesian = transform_covariance(matrix, m->transpose());
    } else {
        return no_equinoctial();
    }

    // Second leg: from there to the target.
    Eigen::MatrixXd out;
    if (const auto to = inertial_frame(target)) {
        const auto rotation = inertial_rotation_6x6(frame, *to, reference.epoch);
        if (!rotation) return std::unexpected(rotation.error());
        out = *to == frame ? cartesian : transform_covariance(cartesian, *rotation);
    } else if (target == CovarianceType::Relative) {
        const auto m = ric();
        if (!m) return std::unexpected(m.error());
        out = transform_covariance(cartesian, *m);
    } else {
        return no_equinoctial();
    }
    return create(std::move(out), target);
}

}  // namespace tarvelo::estimation
