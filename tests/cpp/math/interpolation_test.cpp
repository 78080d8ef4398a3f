/*
 * Checks the quintic and cubic Hermite steps and the four-point barycentric interpolant on
 * polynomials they must reproduce exactly. Hermite endpoints carry position, velocity and, for the
 * quintic, acceleration, and each call returns position and velocity at a fraction tau of a step
 * of length h.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/barycentric.hpp"
#include "math/hermite.hpp"

namespace tarvelo::math {
namespace {

using Eigen::Vector3d;

// A quintic in time, its velocity and acceleration: quintic Hermite reproduces it exactly.
Vector3d f(double t) { return {1 + 2 * t - t * t * t + 0.5 * std::pow(t, 5), std::sin(0.0) + t * t, -3 * std::pow(t, 4)}; }
// Derivative of f; the sin(0.0) term of f is a constant zero.
Vector3d df(double t) { return {2 - 3 * t * t + 2.5 * std::pow(t, 4), 2 * t, -12 * std::pow(t, 3)}; }
Vector3d ddf(double t) { return {-6 * t + 10 * std::pow(t, 3), 2.0, -36 * t * t}; }

TEST(Hermite, QuinticReproducesAQuinticPolynomial) {
    const double t0 = 0.5, h = 1.5;
    const HermiteEndpoint a{f(t0), df(t0), ddf(t0)}, b{f(t0 + h), df(t0 + h), ddf(t0 + h)};
    for (double tau : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        // tau is the fraction of the step, so the truth is read at t0 + tau·h.
        const auto [p, v] = quintic_hermite(a, b, h, tau);
        EXPECT_LT((p - f(t0 + tau * h)).norm(), 1e-12) << tau;
        EXPECT_LT((v - df(t0 + tau * h)).norm(), 1e-12) << tau;
    }
}

TEST(Hermite, CubicMatchesItsEndpointsAndACubic) {
    const Vector3d p0{1, 2, 3}, v0{0.1, -0.2, 0.3}, p1{2, 0, -1}, v1{-0.5, 0.4, 0.0};
    const double h = 10.0;
    const auto [q0, w0] = cubic_hermite(p0, v0, p1, v1, h, 0.0);
    const auto [q1, w1] = cubic_hermite(p0, v0, p1, v1, h, 1.0);
    EXPECT_LT((q0 - p0).norm(), 1e-15);
    EXPECT_LT((w0 - v0).norm(), 1e-15);
    EXPECT_LT((q1 - p1).norm(), 1e-14);
    EXPECT_LT((w1 - v1).norm(), 1e-14);
    // x(t) = t³ over [0, 2]: exact at the midpoint.
    const auto [q, w] = cubic_hermite(Vector3d::Zero(), Vector3d::Zero(), Vector3d::Constant(8), Vector3d::Constant(12),
                                      2.0, 0.5);
    EXPECT_DOUBLE_EQ(q.x(), 1.0);
    EXPECT_DOUBLE_EQ(w.x(), 3.0);
    // A zero-length step leaves the velocity non-finite rather than raising an error.
    const auto [qz, wz] = cubic_hermite(p0, v0, p1, v1, 0.0, 0.5);
    EXPECT_FALSE(std::isfinite(wz.x()));
}

TEST(Barycentric, InterpolatesACubicExactly) {
    const Quad xs{0.0, 1.0, 3.0, 4.5};
    const auto cubic = [](double x) { return 2 - x + 0.5 * x * x * x; };
    const Quad ys{cubic(xs[0]), cubic(xs[1]), cubic(xs[2]), cubic(xs[3])};
    const Quad w = get_4pt_barycentric_weights(xs);
    for (double x : {-0.5, 0.3, 2.0, 4.0}) {
        const Quad c = get_4pt_barycentric_coefficients(x, xs, w);
        // The coefficients form a partition of unity, summed here in the same fixed order.
        EXPECT_NEAR(((c[0] + c[1]) + c[2]) + c[3], 1.0, 1e-14);
        EXPECT_NEAR(apply_4pt_coefficients(c, ys), cubic(x), 1e-12) << x;
    }
    // At a node the coefficients are exactly the unit vector of that node.
    EXPECT_EQ(get_4pt_barycentric_coefficients(3.0, xs, w), (Quad{0, 0, 1, 0}));
    // A repeated abscissa makes the first weight infinite.
    EXPECT_TRUE(std::isinf(get_4pt_barycentric_weights({0, 0, 1, 2})[0]));
}

}  // namespace
}  // namespace tarvelo::math
