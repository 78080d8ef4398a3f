/*
 * Checks that Earth's position is exactly the zero vector for both performance priorities, and
 * that the third-body acceleration of a body equals the generic formula evaluated with that body's
 * gravitational parameter.
 */
#include "bodies/celestial_body_motion.hpp"

#include <gtest/gtest.h>

#include "bodies/gravity/simple_gravity.hpp"

namespace tarvelo::bodies {
namespace {

TEST(CelestialBodyMotion, EarthSitsAtTheOriginForAnyPriority) {
    const auto epoch = time::ModifiedJulianDate::from_float(51604.5, time::TimeSystem::TT);
    for (const auto priority : {PerformancePriority::Precision, PerformancePriority::Speed}) {
        const auto position = celestial_body_position(CelestialBody::Earth, epoch, priority);
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(*position, Eigen::Vector3d::Zero());
    }
}

TEST(CelestialBodyMotion, ThirdBodyPullUsesTheBodysParameter) {
    const Eigen::Vector3d r(7000.0, 0.0, 0.0), s(384400.0, 1000.0, 0.0);
    EXPECT_EQ(celestial_body_mu(CelestialBody::Earth), 398600.4415);
    for (const auto body : {CelestialBody::Earth, CelestialBody::Sun, CelestialBody::Moon})
        EXPECT_EQ(third_body_acceleration(body, r, s), acceleration_third_body(r, s, celestial_body_mu(body)));
    // With the satellite at the body's own position the result must be exactly zero, not NaN from
    // the zero separation.
    EXPECT_EQ(third_body_acceleration(CelestialBody::Moon, s, s), Eigen::Vector3d::Zero());
}

}  // namespace
}  // namespace tarvelo::bodies
