/*
 * Converts a state covariance between inertial frames, the RIC axes of a reference state and
 * equinoctial elements. to_type works in two legs: it first turns the source into Cartesian
 * coordinates in the reference state's frame, then turns that into the target. Each leg is a 6x6
 * map that transform_covariance applies to the leading block, while any further rows pass through
 * by identity. Inertial legs use epoch-dependent rotations, RIC legs use the reference state's
 * axes, and equinoctial legs use the element Jacobian. certify_positive_semidefinite guards the
 * Jacobian image of an equinoctial source, and create validates each result again.
 */
#include "elements/covariance_matrix.hpp"

#include <cmath>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <fmt/format.h>

#include "common/float_text.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/state_frame_transform.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "frames/precession_nutation.hpp"
#include "frames/rotations.hpp"

namespace tarvelo::elements {
namespace {

using Matrix6 = Eigen::Matrix<double, 6, 6>;
using frames::ReferenceFrame;

// The same R is applied to position and to velocity, with no cross block between them.
Matrix6 block_diagonal(const Eigen::Matrix3d& r) {
    Matrix6 m = Matrix6::Zero();
    m.topLeftCorner<3, 3>() = r;
    m.bottomRightCorner<3, 3>() = r;
    return m;
}

// Only the leading 6x6 size and the layout are checked, so Inertial and Relative types pass;
// `first` is 0 for position and 3 for velocity.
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

// J = d(Cartesian)/d(equinoctial) at the reference state, with the EGM96 Earth's mu.
std::expected<Matrix6, std::string> equinoctial_jacobian(const elements::CartesianState& reference) {
    auto j = cartesian_to_equinoctial_with_jacobian(reference, elements::EGM96_EARTH_MU);
    if (!j) return std::unexpected(j.error());
    return j->jacobian;
}

// J⁻¹ by LU with partial pivoting; only an exactly zero pivot counts as singular.
std::expected<Matrix6, std::string> inverse(const Matrix6& j) {
    const Eigen::PartialPivLU<Matrix6> lu(j);
    if ((lu.matrixLU().diagonal().array() == 0.0).any()) {
        return std::unexpected(std::string(
            "equinoctial jacobian is singular at the reference state; covariance cannot be expressed in equinoctial "
            "space here"));
    }
    return Matrix6(lu.inverse());
}

}  // namespace

std::expected<CovarianceMatrix, std::string> CovarianceMatrix::create(Eigen::MatrixXd matrix, CovarianceType type) {
    if (matrix.rows() != matrix.cols())
        return std::unexpected(fmt::format("covariance matrix must be square, got {}x{}", matrix.rows(), matrix.cols()));
    // A code from 0 to 5 whose frame is not TEME, J2000 or GCRS is rejected here.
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
    // P must be at least 6x6 to hold the fixed 6x6 corner. The block map [T 0; 0 I] yields T P11
    // Tᵀ, T P12 and an unchanged P22. Averaging with the transpose removes roundoff asymmetry.
    Eigen::MatrixXd full = Eigen::MatrixXd::Identity(p.rows(), p.cols());
    full.topLeftCorner<6, 6>() = t;
    const Eigen::MatrixXd out = full * p * full.transpose();
    return 0.5 * (out + out.transpose());
}

std::expected<Matrix6, std::string> inertial_rotation_6x6(ReferenceFrame from, ReferenceFrame to,
                                                          const time::ModifiedJulianDate& epoch) {
    if (from == to) return Matrix6::Identity();
    if (!inertial_covariance(from) || !inertial_covariance(to)) {
        return std::unexpected(fmt::format("no inertial-inertial rotation supported from {} to {}",
                                           frames::to_string(from), frames::to_string(to)));
    }
    const Eigen::Matrix3d& b = frames::gcrs_to_j2000_bias();
    // GCRS and J2000 differ only by the constant frame bias, so no epoch conversion is needed; the
    // transpose of the bias gives the reverse direction.
    if (from == ReferenceFrame::GCRS && to == ReferenceFrame::J2000) return block_diagonal(b);
    if (from == ReferenceFrame::J2000 && to == ReferenceFrame::GCRS) return block_diagonal(b.transpose());
    // The remaining pairs pass through TEME, whose orientation depends on the epoch in TT.
    const auto tt = epoch.to_system(time::TimeSystem::TT);
    if (!tt) return std::unexpected("cannot rotate between inertial frames at this epoch: " + tt.error().message());
    // There are 8.64e13 ns in a day, so 43200e9 ns adds 0.5 to the whole days.
    const double mjd_tt = static_cast<double>(tt->days) + static_cast<double>(tt->nanoseconds) / 8.64e13;
    const Eigen::Matrix3d n = frames::j2000_to_teme_matrix(mjd_tt, {});
    // One frame is now TEME and the other is either J2000 (n is used directly) or GCRS (the bias
    // into J2000 is applied before n). to_teme maps the non-TEME frame into TEME, and its
    // transpose maps the other way.
    const Eigen::Matrix3d to_teme = from == ReferenceFrame::J2000 || to == ReferenceFrame::J2000 ? n : Eigen::Matrix3d(n * b);
    return block_diagonal(to == ReferenceFrame::TEME ? to_teme : Eigen::Matrix3d(to_teme.transpose()));
}

std::expected<Eigen::MatrixXd, std::string> certify_positive_semidefinite(const Eigen::MatrixXd& p, double tolerance) {
    if (!p.allFinite())
        return std::unexpected("covariance contains a non-finite entry; cannot certify positive-semidefiniteness");
    // Eigen reads only the lower triangle of p, so it is the symmetric part that gets tested.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(p);
    const Eigen::VectorXd lambda = solver.eigenvalues();  // ascending
    const double largest = lambda.maxCoeff(), smallest = lambda.minCoeff();
    if (largest <= 0.0) {
        return std::unexpected(
            fmt::format("covariance has no positive eigenvalue (largest is {}); it is not a covariance",
                        text::exponent(largest, 6)));
    }
    // The floor is 64 machine epsilons of the largest eigenvalue; for a largest eigenvalue of 1.0
    // it is about 1.42e-14.
    const double floor = largest * 64.0 * 2.220446049250313e-16;
    if (smallest >= floor) return p;
    // The test is relative to the largest eigenvalue. With tolerance 1e-10 and a largest of 1.0, a
    // smallest of -1e-12 is lifted while -1e-8 fails.
    if (smallest / largest < -tolerance) {
        return std::unexpected(fmt::format(
            "covariance is indefinite beyond roundoff: smallest eigenvalue {} is {} of the largest ({}), past the {} "
            "tolerance",
            text::exponent(smallest, 6), text::exponent(smallest / largest, 3), text::exponent(largest, 6),
            text::exponent(tolerance, 0)));
    }
    // Every eigenvalue below the floor, including zero and small positive ones, is raised to it;
    // the eigenvectors are kept.
    const Eigen::VectorXd lifted = lambda.cwiseMax(floor);
    const Eigen::MatrixXd rebuilt = solver.eigenvectors() * lifted.asDiagonal() * solver.eigenvectors().transpose();
    return Eigen::MatrixXd(0.5 * (rebuilt + rebuilt.transpose()));
}

std::expected<CovarianceMatrix, std::string> CovarianceMatrix::to_type(CovarianceType target,
                                                                       const elements::CartesianState& reference) const {
    const auto n = matrix.rows();
    if (n < 6 || matrix.cols() < 6)
        return std::unexpected(fmt::format("to_type requires at least a 6x6 covariance, got {}x{}", n, n));
    // An unchanged type returns a copy before the reference frame is checked.
    if (target == covariance_type) return *this;
    const ReferenceFrame frame = reference.reference_frame;
    if (!inertial_covariance(frame)) {
        return std::unexpected(fmt::format("reference_state must be in an inertial frame (TEME, J2000, GCRS); got {}",
                                           frames::to_string(frame)));
    }
    // This maps inertial axes to RIC; the first leg uses its transpose to go back.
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
        // When the frames match, the matrix is copied without a product.
        cartesian = *from == frame ? matrix : transform_covariance(matrix, *rotation);
    } else if (covariance_type == CovarianceType::Relative) {
        const auto m = ric();
        if (!m) return std::unexpected(m.error());
        // This takes RIC back to the reference frame with the transposed block.
        cartesian = transform_covariance(matrix, m->transpose());
    } else {
        // J·P·Jᵀ keeps definiteness only in exact arithmetic: the input is held to 1e-10 of its
        // largest eigenvalue, the image (cond(J) grows with the orbit) to 1e-2, lifted within it.
        const auto j = equinoctial_jacobian(reference);
        if (!j) return std::unexpected(j.error());
        if (auto ok = certify_positive_semidefinite(matrix, 1e-10); !ok) return std::unexpected(ok.error());
        // The input is only checked, while the Jacobian image may be lifted; a failure of either
        // check ends the conversion.
        auto certified = certify_positive_semidefinite(transform_covariance(matrix, *j), 1e-2);
        if (!certified) return std::unexpected(certified.error());
        cartesian = std::move(*certified);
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
        const auto j = equinoctial_jacobian(reference);
        if (!j) return std::unexpected(j.error());
        // J maps equinoctial to Cartesian, so its inverse carries the Cartesian covariance to
        // elements; this image is not certified.
        const auto k = inverse(*j);
        if (!k) return std::unexpected(k.error());
        out = transform_covariance(cartesian, *k);
    }
    // create checks again that an inertial target's frame is TEME, J2000 or GCRS.
    return create(std::move(out), target);
}

}  // namespace tarvelo::elements
