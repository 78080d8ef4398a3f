// The equinoctial Jacobian against central differences of the library's own element-to-state
// conversion, its refusals, and the equinoctial legs of covariance conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>

#include <Eigen/LU>

#include "elements/equinoctial_elements.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/equinoctial_jacobian.hpp"

namespace tarvelo::elements {
namespace {

using frames::ReferenceFrame;
// Earth's gravitational parameter; every conversion and Jacobian call here uses it, so the finite
// differences and the analytic Jacobian share one mu.
constexpr double mu = elements::EGM96_EARTH_MU;

// Builds the J2000 Cartesian state for a set of Keplerian elements at one fixed TT epoch; .value()
// aborts the test on a failed conversion instead of yielding a bad state.
elements::CartesianState from_elements(const elements::KeplerianElements& k) {
    const auto epoch = time::ModifiedJulianDate::from_parts(60000, 0, time::TimeSystem::TT);
    return k.to_cartesian(epoch, ReferenceFrame::J2000, mu).value();
}

// Stacks position over velocity into the 6-vector that Jacobian columns are compared with; the
// velocity is dereferenced, so the state must carry one.
Eigen::Matrix<double, 6, 1> vector_of(const elements::CartesianState& s) {
    Eigen::Matrix<double, 6, 1> x;
    x << s.position.to_eigen(), s.velocity->to_eigen();
    return x;
}

// Each Jacobian column must match the central difference (f(q+h) − f(q−h)) / 2h of the library's
// own equinoctial-to-Cartesian conversion, over a low, a highly eccentric and a near-geostationary
// orbit.
TEST(EquinoctialJacobian, MatchesCentralDifferences) {
    const elements::KeplerianElements cases[] = {
        {7000.0, 0.01, 0.9, 0.4, 1.1, 2.0},    // LEO
        {26560.0, 0.6, 1.1, 3.0, 4.5, 0.3},    // Molniya-like
        {42164.0, 0.001, 0.3, 5.0, 0.2, 4.0},  // near-GEO
    };
    for (const auto& k : cases) {
        const auto state = from_elements(k);
        const auto j = cartesian_to_equinoctial_with_jacobian(state, mu);
        ASSERT_TRUE(j) << j.error();
        EXPECT_NEAR(j->semi_major_axis, k.semi_major_axis, 1e-6 * k.semi_major_axis);
        const auto base = elements::EquinoctialElements::from_keplerian(k);
        // The semi-major-axis step is larger because that element is thousands in size, while the
        // others are dimensionless or angles of order one.
        const double steps[6] = {1e-3, 1e-7, 1e-7, 1e-7, 1e-7, 1e-7};
        for (int col = 0; col < 6; ++col) {
            auto shifted = [&](double d) {
                auto q = base;
                // Column order follows this array: a, af, ag, chi, psi, mean longitude; the
                // Jacobian's columns must be laid out the same way.
                double* fields[6] = {&q.semi_major_axis, &q.af, &q.ag, &q.chi, &q.psi, &q.mean_longitude};
                *fields[col] += d;
                return vector_of(q.to_cartesian(state.epoch, ReferenceFrame::J2000, mu).value());
            };
            const Eigen::Matrix<double, 6, 1> numeric = (shifted(steps[col]) - shifted(-steps[col])) / (2 * steps[col]);
            // The bound is relative to the numeric column plus a 1e-9 floor, so a column near zero
            // is not held to a relative test it cannot meet.
            EXPECT_LT((j->jacobian.col(col) - numeric).norm(), 1e-6 * numeric.norm() + 1e-9)
                << "a=" << k.semi_major_axis << " column " << col;
        }
    }
}

// The STM helper takes the inverse of the initial Jacobian and the initial semi-major axis; at dt
// = 0 it must give the identity, and at dt = 600 s its first column must match a finite-difference
// propagation.
TEST(EquinoctialJacobian, TwoBodyTransition) {
    // With m = J(x0)⁻¹ the product maps an initial Cartesian offset to the final one.
    const elements::KeplerianElements k0{7000.0, 0.01, 0.9, 0.4, 1.1, 2.0};
    const auto x0 = from_elements(k0);
    const auto j0 = cartesian_to_equinoctial_with_jacobian(x0, mu).value();
    const Eigen::Matrix<double, 6, 6> inverse = j0.jacobian.inverse();
    const auto identity = two_body_equinoctial_stm_jacobian(x0, inverse, j0.semi_major_axis, 0.0, mu).value();
    EXPECT_LT((identity - Eigen::Matrix<double, 6, 6>::Identity()).norm(), 1e-9);
    // Mean motion n = sqrt(mu / a³); advancing only the mean anomaly by n·dt gives the unperturbed
    // two-body final state.
    const double dt = 600.0, n = std::sqrt(mu / std::pow(k0.semi_major_axis, 3));
    auto k1 = k0;
    k1.mean_anomaly += n * dt;
    const auto x1 = from_elements(k1);
    const auto stm = two_body_equinoctial_stm_jacobian(x1, inverse, j0.semi_major_axis, dt, mu).value();
    // Column 0 of the STM: the final-state response to a 1 m shift of the initial x, by differences.
    const auto fly = [&](double dx) {
        auto s = x0;
        s.position.x += dx;
        auto k = elements::KeplerianElements::from_cartesian(s, mu).value();
        k.mean_anomaly += std::sqrt(mu / std::pow(k.semi_major_axis, 3)) * dt;
        return vector_of(from_elements(k));
    };
    const Eigen::Matrix<double, 6, 1> numeric = (fly(1e-3) - fly(-1e-3)) / 2e-3;
    EXPECT_LT((stm.col(0) - numeric).norm(), 1e-5 * numeric.norm());
    auto still = x1;
    still.velocity.reset();
    // Without velocity in the final state, the STM is refused.
    EXPECT_FALSE(two_body_equinoctial_stm_jacobian(still, inverse, j0.semi_major_axis, dt, mu));
}

// Each degenerate state must be refused with its exact message: missing velocity, zero position,
// zero angular momentum, unbound orbit, then the retrograde limit.
TEST(EquinoctialJacobian, Refusals) {
    auto s = from_elements({7000.0, 0.01, 0.9, 0.4, 1.1, 2.0});
    const auto text = [](const elements::CartesianState& x) {
        const auto j = cartesian_to_equinoctial_with_jacobian(x, mu);
        return j ? std::string("ok") : j.error();
    };
    auto still = s;
    still.velocity.reset();
    EXPECT_EQ(text(still), "state is missing velocity");
    auto origin = s;
    origin.position = {};
    EXPECT_EQ(text(origin), "position magnitude must be positive");
    auto radial = s;
    // Velocity parallel to position makes r × v zero.
    radial.position = {7000.0, 0.0, 0.0};
    radial.velocity = elements::CartesianVector{1.0, 0.0, 0.0};
    EXPECT_EQ(text(radial), "angular momentum magnitude must be positive");
    auto fast = s;
    // A near-circular orbit has v² ≈ mu/r; doubling v gives specific energy 4mu/2r − mu/r = mu/r >
    // 0, an unbound orbit with eccentricity above 1.
    fast.velocity = elements::CartesianVector::from_eigen(s.velocity->to_eigen() * 2.0);
    EXPECT_EQ(text(fast), "eccentricity must be less than 1");
    // At i = pi − 1e-7, tan(i/2) = cot(5e-8) ≈ 2.0e7, well past the 1e6 limit quoted in the
    // message.
    const auto retrograde = from_elements({7000.0, 0.01, std::numbers::pi - 1e-7, 0.4, 1.1, 2.0});
    EXPECT_TRUE(std::regex_match(text(retrograde),
                                 std::regex(R"(retrograde singularity: tan\(i/2\) = \d\.\d{3}e7 >= 1e6 at inclination )"
                                            R"(3\.141593 rad \(i -> pi\); the prograde .*)")))
        << text(retrograde);
    // At 179.99°, tan(i/2) = cot(0.005°) ≈ 1.1e4, still below 1e6, so the conversion succeeds.
    EXPECT_EQ(text(from_elements({7000.0, 0.01, std::numbers::pi * 179.99 / 180.0, 0.4, 1.1, 2.0})), "ok");
    // Circular: the af and ag columns vanish exactly, and covariances cannot be converted.
    const auto circular = from_elements({7000.0, 0.0, 0.9, 0.4, 0.0, 2.0});
    const auto j = cartesian_to_equinoctial_with_jacobian(circular, mu).value();
    EXPECT_TRUE((j.jacobian.col(1).array() == 0.0).all() && (j.jacobian.col(2).array() == 0.0).all());
    const CovarianceMatrix p{Eigen::MatrixXd::Identity(6, 6) * 1e-4, CovarianceType::InertialJ2000};
    EXPECT_EQ(p.to_type(CovarianceType::Equinoctial, circular).error(),
              "equinoctial jacobian is singular at the reference state; covariance cannot be expressed in "
              "equinoctial space here");
}

// A 7×7 covariance with a seventh, non-orbital row must go to equinoctial, then through Relative
// back to J2000, unchanged within 1e-9 relative.
TEST(EquinoctialJacobian, CovarianceRoundTrip) {
    const auto state = from_elements({7000.0, 0.01, 0.9, 0.4, 1.1, 2.0});
    Eigen::MatrixXd p = Eigen::MatrixXd::Zero(7, 7);
    p.diagonal() << 1e-2, 2e-2, 3e-2, 1e-8, 2e-8, 3e-8, 1e-6;
    // Off-diagonal terms, including one coupling the seventh row to a position component, check
    // that correlations survive the round trip.
    p(0, 4) = p(4, 0) = 1e-6;
    p(6, 1) = p(1, 6) = 1e-5;
    const CovarianceMatrix c{p, CovarianceType::InertialJ2000};
    const auto e = c.to_type(CovarianceType::Equinoctial, state).value();
    // The seventh diagonal entry is compared exactly: the conversion must leave it untouched.
    EXPECT_EQ(e.matrix(6, 6), p(6, 6));
    const auto back = e.to_type(CovarianceType::Relative, state).value().to_type(CovarianceType::InertialJ2000, state);
    ASSERT_TRUE(back) << back.error();
    EXPECT_LT((back->matrix - p).norm(), 1e-9 * p.norm());
    // Indefinite equinoctial inputs beyond 1e-10 of the largest eigenvalue are refused; within it they pass.
    const auto with_smallest = [&](double ratio) {
        Eigen::MatrixXd m = Eigen::MatrixXd::Zero(6, 6);
        // The largest eigenvalue is 1, so the last diagonal entry is directly its ratio to it:
        // −1e-9 lies outside the 1e-10 band, −1e-11 inside.
        m.diagonal() << 1.0, 0.5, 0.5, 0.5, 0.5, ratio;
        return CovarianceMatrix{m, CovarianceType::Equinoctial};
    };
    EXPECT_NE(with_smallest(-1e-9).to_type(CovarianceType::InertialJ2000, state).error().find("past the 1e-10 tolerance"),
              std::string::npos);
    EXPECT_TRUE(with_smallest(-1e-11).to_type(CovarianceType::InertialJ2000, state));
    auto nan = with_smallest(0.1);
    // A single NaN off the diagonal is refused with its own message rather than reaching the
    // definiteness test.
    nan.matrix(2, 3) = NAN;
    EXPECT_EQ(nan.to_type(CovarianceType::InertialJ2000, state).error(),
              "covariance contains a non-finite entry; cannot certify positive-semidefiniteness");
}

}  // namespace
}  // namespace tarvelo::elements
