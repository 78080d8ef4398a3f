// Analytic Sun and Moon against ERFA, and solar radiation pressure with the Earth's shadow.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "bodies/moon.hpp"
#include "bodies/sun.hpp"

namespace tarvelo::bodies {
namespace {

using Vec = Eigen::Vector3d;
constexpr double kAu = 149597870.7;

double angle_deg(const Vec& a, const Vec& b) { return std::atan2(a.cross(b).norm(), a.dot(b)) * 180.0 / M_PI; }

TEST(SunMoon, AnalyticSeriesAgreeWithErfaWithinTheirAccuracy) {
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/bodies/sun_moon_erfa.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double mjd;
        Vec sun, moon;
        fields >> mjd >> sun.x() >> sun.y() >> sun.z() >> moon.x() >> moon.y() >> moon.z();
        const Vec s = sun_position_analytic(mjd);
        EXPECT_LT(angle_deg(s, sun), 0.01) << mjd;
        EXPECT_LT(std::abs(s.norm() - sun.norm()), 1e-4 * kAu) << mjd;
        // The truncated lunar series drops evection, variation and smaller terms: up to about
        // 1.3 deg in direction and 7500 km in distance.
        const Vec m = moon_position_analytic(mjd);
        EXPECT_LT(angle_deg(m, moon), 2.0) << mjd;
        EXPECT_LT(std::abs(m.norm() - moon.norm()), 7500.0) << mjd;
        ++rows;
    }
    EXPECT_EQ(rows, 24);
}

TEST(SolarRadiationPressure, SunlitValueAndDirection) {
    const Vec sun(kAu, 0.0, 0.0);
    const Vec r(0.0, 7000.0, 0.0);
    const Vec a = srp_acceleration_with_shadow(r, sun, true, 1.5, 0.02);
    const Vec rel = r - sun;
    const double d = rel.norm();
    const Vec want = rel * ((kAu / d) * (kAu / d) * 1.5 * 0.02 * 1.0 * 4.5e-6 * 0.001 / d);
    EXPECT_LT((a - want).norm(), 1e-15 * want.norm());
    EXPECT_NEAR(a.norm(), 1.5 * 0.02 * 4.5e-6 * 1e-3, 1e-14);
    EXPECT_EQ(srp_acceleration_with_shadow(sun, sun, true, 1.5, 0.02), Vec::Zero());
}

TEST(SolarRadiationPressure, ConicalShadow) {
    const Vec sun(kAu, 0.0, 0.0);
    struct Case {
        Vec r;
        double lo, hi;
    };
    // Penumbra half-width at 7000 km behind the Earth: about 7000 * 0.00465 = 33 km.
    const Case cases[] = {
        {{-7000.0, 0.0, 0.0}, 0.0, 0.0},        // umbra
        {{0.0, 7000.0, 0.0}, 1.0, 1.0},         // sunlit, beside the Earth
        {{-7000.0, 6378.136, 0.0}, 0.3, 0.7},   // on the shadow edge
        {{-7000.0, 6420.0, 0.0}, 1.0, 1.0},     // just outside the penumbra
        {{-7000.0, 6330.0, 0.0}, 0.0, 0.0},     // just inside the umbra
        {{-7000.0, 6360.0, 0.0}, 0.01, 0.5},    // penumbra
        {{-7000.0, 6395.0, 0.0}, 0.5, 0.99},    // penumbra
        {{0.0, 0.0, 0.0}, 0.0, 0.0},            // inside the Earth
    };
    for (const auto& c : cases) {
        const double nu = shadow_factor(c.r, sun);
        EXPECT_GE(nu, c.lo) << c.r.transpose();
        EXPECT_LE(nu, c.hi) << c.r.transpose();
        const Vec lit = srp_acceleration_with_shadow(c.r, sun, false, 1.2, 0.01);
        const Vec shaded = srp_acceleration_with_shadow(c.r, sun, true, 1.2, 0.01);
        EXPECT_LT((shaded - nu * lit).norm(), 1e-15 * lit.norm());
    }
    // A Sun at the origin switches the shadow test off.
    EXPECT_NE(srp_acceleration_with_shadow({-7000.0, 0.0, 0.0}, Vec::Zero(), true, 1.2, 0.01), Vec::Zero());
}

}  // namespace
}  // namespace tarvelo::bodies
