/*
 * Checks ric_rotation, which builds radial, in-track and cross-track axes from a position and
 * velocity, together with its 6×6 forms. A circular orbit gives the identity, a general orbit
 * gives an orthonormal matrix, and degenerate inputs each give a DegenerateState error with an
 * exact message.
 */
#include <gtest/gtest.h>

#include "frames/ric.hpp"

namespace tarvelo::frames {
namespace {

TEST(Ric, CircularOrbitAxes) {
    const Vector3 r(7000, 0, 0), v(0, 7.5, 0);
    // Radius along x and velocity along y give radial x, in-track y and cross-track z, so the rows
    // form the identity.
    const auto m = ric_rotation(r, v);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->row(0).transpose().isApprox(Vector3::UnitX()));
    EXPECT_TRUE(m->row(1).transpose().isApprox(Vector3::UnitY()));
    EXPECT_TRUE(m->row(2).transpose().isApprox(Vector3::UnitZ()));
    const Vector3 r2(1131.3, -2282.3, 6672.4), v2(-5.6, 4.3, 2.4);
    const auto m2 = *ric_rotation(r2, v2);
    // Rows of a general orbit stay orthonormal to 1e-15.
    EXPECT_LT((m2 * m2.transpose() - Matrix3::Identity()).cwiseAbs().maxCoeff(), 1e-15);
    // The position has no in-track component in RIC.
    EXPECT_NEAR((m2 * r2).y(), 0.0, 1e-12);
    const auto t6 = ric_rotation_6(m2);
    // The inertial form is the transpose of the RIC form.
    EXPECT_EQ(inertial_rotation_6(m2), t6.transpose());
    // The upper-right block is zero, so position does not depend on velocity in the rotated state.
    EXPECT_TRUE((t6.topRightCorner<3, 3>().isZero()));
}

TEST(Ric, DegenerateStates) {
    struct Case { Vector3 r; std::optional<Vector3> v; const char* text; };
    // No velocity, a tiny position, a zero position and a velocity parallel to the position are
    // each refused with an exact message.
    const Case cases[] = {
        {{7000, 0, 0}, std::nullopt, "reference state must carry a velocity to define RIC axes"},
        {{5e-13, 0, 0}, Vector3(0, 1, 0), "reference state position magnitude 5.000e-13 km is below singularity tolerance"},
        {{0, 0, 0}, Vector3(0, 1, 0), "reference state position magnitude 0.000e0 km is below singularity tolerance"},
        {{7000, 0, 0}, Vector3(2, 0, 0),
         "reference state angular momentum magnitude 0.000e0 km²/s is below singularity tolerance (r and v are nearly "
         "parallel)"},
    };
    for (const auto& c : cases) {
        const auto m = ric_rotation(c.r, c.v);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().message(), c.text);
        EXPECT_EQ(m.error().kind, FrameError::Kind::DegenerateState);
    }
}

}  // namespace
}  // namespace tarvelo::frames
