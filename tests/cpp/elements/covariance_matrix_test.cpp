// CovarianceMatrix: construction, sigmas, conversions between inertial frames and the RIC
// axes of a reference state, and the positive-semidefiniteness certification.
#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include "elements/covariance_matrix.hpp"

namespace tarvelo::elements {
namespace {

using frames::ReferenceFrame;

// Builds a state at MJD 60000 in the given frame and time system. Velocity is optional, so tests
// can show which conversions need it.
elements::CartesianState reference(ReferenceFrame frame, Eigen::Vector3d r, std::optional<Eigen::Vector3d> v,
                                   time::TimeSystem system = time::TimeSystem::TT) {
    elements::CartesianState s;
    s.epoch = time::ModifiedJulianDate::from_parts(60000, 0, system);
    s.position = elements::CartesianVector::from_eigen(r);
    if (v) s.velocity = elements::CartesianVector::from_eigen(*v);
    s.reference_frame = frame;
    return s;
}

// Returns a symmetric positive-definite n-by-n matrix: A times its transpose is positive
// semidefinite, and adding the identity lifts every eigenvalue to at least 1.
Eigen::MatrixXd spd(int n) {
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a(i, j) = std::sin(1.0 + i * 7 + j * 3);
    return a * a.transpose() + Eigen::MatrixXd::Identity(n, n);
}

// Reduces a result to "ok" or to its error text, so that messages can be compared with EXPECT_EQ.
std::string text(const auto& result) { return result ? std::string("ok") : result.error(); }

TEST(CovarianceMatrix, ConstructionAndSigmas) {
    EXPECT_EQ(text(CovarianceMatrix::create(Eigen::MatrixXd::Zero(3, 4), CovarianceType::Relative)),
              "covariance matrix must be square, got 3x4");
    EXPECT_EQ(text(CovarianceMatrix::create(Eigen::MatrixXd::Zero(6, 6), static_cast<CovarianceType>(1))),
              "CovarianceType::Inertial requires an inertial ReferenceFrame (TEME, J2000, or GCRS); got ITRF");
    Eigen::MatrixXd d = Eigen::VectorXd::LinSpaced(6, 1.0, 6.0).asDiagonal();
    const auto c = CovarianceMatrix::create(d, CovarianceType::InertialJ2000).value();
    // With diagonal 1..6, the position sigma is sqrt(1+2+3) = sqrt(6) and the velocity sigma is
    // sqrt(4+5+6) = sqrt(15). Each is the root of the trace of its 3x3 block.
    EXPECT_DOUBLE_EQ(c.position_sigma().value(), std::sqrt(6.0));
    EXPECT_DOUBLE_EQ(c.velocity_sigma().value(), std::sqrt(15.0));
    // The getters check size and layout themselves. A 5x5 matrix or an Equinoctial layout is
    // refused when the getter is called.
    const CovarianceMatrix small{Eigen::MatrixXd::Identity(5, 5), CovarianceType::Equinoctial};
    EXPECT_EQ(text(small.position_sigma()), "position_sigma requires at least 6x6 covariance, got 5x5");
    const CovarianceMatrix equinoctial{d, CovarianceType::Equinoctial};
    EXPECT_EQ(text(equinoctial.velocity_sigma()),
              "velocity_sigma requires a Cartesian covariance layout (Inertial or Relative); got Equinoctial. Convert "
              "with to_type first");
    // A negated matrix gives no error here: the position trace is -6, and its square root comes
    // back as NaN.
    const CovarianceMatrix negative{-d, CovarianceType::Relative};
    EXPECT_TRUE(std::isnan(negative.position_sigma().value()));
}

TEST(CovarianceMatrix, RicAxesOfTheReferenceState) {
    // Position along +y, velocity along -x: radial is y, in-track is -x, cross-track is z.
    const auto ref = reference(ReferenceFrame::GCRS, {0, 7000, 0}, Eigen::Vector3d(-7.5, 0, 0));
    // Diagonal 1..6 with a 0.5 coupling between x and y. With these axes, y becomes radial and x
    // becomes negated in-track, so the first two variances swap and the coupling changes sign.
    Eigen::MatrixXd p = Eigen::MatrixXd::Zero(6, 6);
    p.diagonal() << 1, 2, 3, 4, 5, 6;
    p(0, 1) = p(1, 0) = 0.5;
    const auto ric = CovarianceMatrix{p, CovarianceType::InertialGcrs}.to_type(CovarianceType::Relative, ref).value();
    EXPECT_EQ(ric.covariance_type, CovarianceType::Relative);
    Eigen::VectorXd expected(6);
    expected << 2, 1, 3, 5, 4, 6;
    EXPECT_TRUE(ric.matrix.diagonal().isApprox(expected, 1e-14));
    EXPECT_NEAR(ric.matrix(0, 1), -0.5, 1e-14);  // radial-in-track: y against -x
}

TEST(CovarianceMatrix, RoundTripsKeepTheParameterBlock) {
    const auto ref = reference(ReferenceFrame::J2000, {6800, 1200, -300}, Eigen::Vector3d(-1.1, 7.2, 1.4));
    // Sizes 7 and 8 add parameter rows beyond the six orbital states. Their diagonal must pass
    // through the RIC rotation unchanged, and converting back to J2000 must restore the whole
    // matrix to 1e-13.
    for (const int n : {6, 7, 8}) {
        const CovarianceMatrix p{spd(n), CovarianceType::InertialJ2000};
        const auto ric = p.to_type(CovarianceType::Relative, ref).value();
        for (int k = 6; k < n; ++k) EXPECT_EQ(ric.matrix(k, k), p.matrix(k, k));
        const auto back = ric.to_type(CovarianceType::InertialJ2000, ref).value();
        EXPECT_TRUE(back.matrix.isApprox(p.matrix, 1e-13)) << n;
        // Cross-covariances rotate with the orbital block.
        if (n > 6) EXPECT_NEAR(ric.matrix.col(6).head<3>().norm(), p.matrix.col(6).head<3>().norm(), 1e-12);
        // Through TEME at the reference epoch and back.
        const auto teme = p.to_type(CovarianceType::InertialTeme, ref).value();
        // TEME differs from J2000 by more than 1e-6 relative, so a conversion that left the matrix
        // unrotated would fail here.
        EXPECT_FALSE(teme.matrix.isApprox(p.matrix, 1e-6));
        EXPECT_TRUE(teme.to_type(CovarianceType::InertialJ2000, ref).value().matrix.isApprox(p.matrix, 1e-13));
    }
}

TEST(CovarianceMatrix, InertialLegs) {
    const CovarianceMatrix gcrs{spd(6), CovarianceType::InertialGcrs};
    // GCRS to J2000 is the constant frame bias, whatever the epoch of a non-TEME reference.
    auto early = reference(ReferenceFrame::J2000, {7000, 0, 0}, std::nullopt);
    auto late = early;
    late.epoch = time::ModifiedJulianDate::from_parts(70000, 0, time::TimeSystem::TT);
    const auto a = gcrs.to_type(CovarianceType::InertialJ2000, early).value();
    // Exact equality between epochs 60000 and 70000 shows that this rotation does not vary with
    // epoch.
    EXPECT_EQ(a.matrix, gcrs.to_type(CovarianceType::InertialJ2000, late).value().matrix);
    // The bias moves entries beyond 1e-12 but stays within 1e-6, so it is a small fixed rotation.
    EXPECT_FALSE(a.matrix.isApprox(gcrs.matrix, 1e-12));
    EXPECT_TRUE(a.matrix.isApprox(gcrs.matrix, 1e-6));
    // Unchanged type: a copy, whatever the reference.
    const auto itrf = reference(ReferenceFrame::ITRF, {7000, 0, 0}, std::nullopt);
    // When the source and target types match, a copy comes back even with an ITRF reference; the
    // same reference is refused once a rotation to RIC is asked for.
    EXPECT_EQ(gcrs.to_type(CovarianceType::InertialGcrs, itrf).value(), gcrs);
    EXPECT_EQ(text(gcrs.to_type(CovarianceType::Relative, itrf)),
              "reference_state must be in an inertial frame (TEME, J2000, GCRS); got ITRF");
    // TEME to J2000 needs no velocity; the RIC axes do.
    const auto teme_ref = reference(ReferenceFrame::TEME, {7000, 0, 0}, std::nullopt);
    const CovarianceMatrix teme{spd(6), CovarianceType::InertialTeme};
    EXPECT_TRUE(teme.to_type(CovarianceType::InertialJ2000, teme_ref));
    // teme_ref has no velocity, so no RIC axes can be formed. Only the failure is checked, not its
    // wording.
    EXPECT_NE(text(teme.to_type(CovarianceType::Relative, teme_ref)), "ok");
    // The size check is reported ahead of the missing velocity, since this 5x5 matrix fails on its
    // size with the same velocity-less reference.
    EXPECT_EQ(text(CovarianceMatrix{spd(5), CovarianceType::InertialTeme}.to_type(CovarianceType::Relative, teme_ref)),
              "to_type requires at least a 6x6 covariance, got 5x5");
    EXPECT_EQ(text(inertial_rotation_6x6(ReferenceFrame::ITRF, ReferenceFrame::TEME, early.epoch)),
              "no inertial-inertial rotation supported from ITRF to TEME");
}

TEST(CovarianceMatrix, CertifyPositiveSemidefinite) {
    // q is a rotation by 0.3 rad about a fixed axis. with_smallest(r) therefore has eigenvalues 1,
    // 0.5 and r in rotated axes, which sets the smallest eigenvalue exactly.
    const Eigen::MatrixXd q = Eigen::Matrix3d(Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()));
    const auto with_smallest = [&](double ratio) {
        return Eigen::MatrixXd(q * Eigen::Vector3d(1.0, 0.5, ratio).asDiagonal() * q.transpose());
    };
    // A positive-definite input comes back unchanged.
    EXPECT_EQ(certify_positive_semidefinite(with_smallest(0.1), 1e-10).value(), with_smallest(0.1));
    // An eigenvalue of -1e-9 lies past the 1e-10 tolerance and is refused, with the value at the
    // start of the message. An eigenvalue of -1e-11 lies within the tolerance and comes back
    // lifted, so the smallest eigenvalue is at least zero.
    EXPECT_EQ(text(certify_positive_semidefinite(with_smallest(-1e-9), 1e-10)).rfind(
                  "covariance is indefinite beyond roundoff: smallest eigenvalue -1.0000", 0),
              0u);
    EXPECT_NE(text(certify_positive_semidefinite(with_smallest(-1e-9), 1e-10)).find("past the 1e-10 tolerance"),
              std::string::npos);
    const auto lifted = certify_positive_semidefinite(with_smallest(-1e-11), 1e-10).value();
    EXPECT_GE(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(lifted).eigenvalues().minCoeff(), 0.0);
    // An all-zero matrix fails for lacking any positive eigenvalue, and a NaN entry fails with its
    // own message.
    EXPECT_EQ(text(certify_positive_semidefinite(Eigen::MatrixXd::Zero(6, 6), 1e-10)),
              "covariance has no positive eigenvalue (largest is 0.000000e0); it is not a covariance");
    Eigen::MatrixXd nan = with_smallest(0.1);
    nan(1, 2) = NAN;
    EXPECT_EQ(text(certify_positive_semidefinite(nan, 1e-10)),
              "covariance contains a non-finite entry; cannot certify positive-semidefiniteness");
}

}  // namespace
}  // namespace tarvelo::elements
