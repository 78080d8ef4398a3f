/*
 * Checks the WGS84 geodetic conversions and the grid builders. Geodetic-to-Earth-fixed conversion
 * and its inverse are compared with reference rows from a fixture file and with a textbook
 * example. The polar-axis and equator cases must give exact results, and grid axes are checked for
 * their spacing, point counts and refusals.
 */
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/constants.hpp"
#include "elements/geodetic_grid.hpp"
#include "elements/geodetic_position.hpp"

namespace {

using namespace tarvelo::elements;
// Degrees-to-radians factor: the fixture rows and expected values are in degrees, while the API
// takes and returns radians.
constexpr double DEG = tarvelo::constants::PI / 180.0;

TEST(GeodeticPosition, MatchesErfaAndInvertsIt) {
    std::ifstream in(TARVELO_TEST_DATA "/elements/geodetic_erfa.txt");
    ASSERT_TRUE(in);
    std::string line;
    int rows = 0;
    // Blank lines and lines starting with # are skipped; each other row holds latitude and
    // longitude in degrees, height, and the expected x, y and z.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double lat, lon, h, x, y, z;
        fields >> lat >> lon >> h >> x >> y >> z;
        const GeodeticPosition site{"", std::nullopt, lat * DEG, lon * DEG, h};
        const auto xyz = site.to_earth_fixed();
        EXPECT_NEAR(xyz[0], x, 1e-8);
        EXPECT_NEAR(xyz[1], y, 1e-8);
        EXPECT_NEAR(xyz[2], z, 1e-8);
        const auto back = GeodeticPosition::from_earth_fixed(x, y, z);
        EXPECT_NEAR(back[0], lat * DEG, 1e-12);
        EXPECT_NEAR(back[1], lon * DEG, 1e-12);
        EXPECT_NEAR(back[2], h, 1e-5);
        ++rows;
    }
    // The row count makes a truncated or unreadable fixture fail instead of passing with fewer
    // checks.
    EXPECT_EQ(rows, 7);
}

// Vallado, Example 3-3: the geodetic position of r = (6524.834, 6862.875, 6448.296) km.
TEST(GeodeticPosition, ValladoExample) {
    const auto g = GeodeticPosition::from_earth_fixed(6524.834, 6862.875, 6448.296);
    EXPECT_NEAR(g[0] / DEG, 34.352496, 1e-5);
    EXPECT_NEAR(g[1] / DEG, 46.4464, 1e-4);
    EXPECT_NEAR(g[2], 5085.22, 0.01);
}

TEST(GeodeticPosition, PolarBranch) {
    // Polar radius b = a(1 − f); a point 1 above it on the +z axis must give latitude exactly
    // pi/2, longitude 0 and height 1.
    const double polar = WGS84_EQUATORIAL_RADIUS * (1.0 - WGS84_FLATTENING);
    auto g = GeodeticPosition::from_earth_fixed(0, 0, polar + 1.0);
    EXPECT_EQ(g[0], tarvelo::constants::PI / 2);
    EXPECT_EQ(g[1], 0.0);
    EXPECT_NEAR(g[2], 1.0, 1e-12);
    // An x of 1e-12 is still treated as on the axis, so negative z lands exactly on −pi/2.
    EXPECT_EQ(GeodeticPosition::from_earth_fixed(1e-12, 0, -7000)[0], -tarvelo::constants::PI / 2);
    // On the equator at the equatorial radius, the latitude must be exactly zero and the height
    // zero.
    g = GeodeticPosition::from_earth_fixed(WGS84_EQUATORIAL_RADIUS, 0, 0);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_NEAR(g[2], 0.0, 1e-9);
}

TEST(GeodeticGrid, AxisValuesEndExactlyAtTheEnd) {
    // Values advance from the start by the step, and the end is appended even when a step
    // overshoots it: 0, 4, 8, then 10. With the start past the end, only the end is returned.
    EXPECT_EQ(GeodeticGrid::axis_values(0, 10, 4), (std::vector<double>{0, 4, 8, 10}));
    EXPECT_EQ(GeodeticGrid::axis_values(0, 10, 3), (std::vector<double>{0, 3, 6, 10}));
    EXPECT_EQ(GeodeticGrid::axis_values(5, 1, 1), (std::vector<double>{1}));
}

TEST(GeodeticGrid, GlobalGrid) {
    auto g = GeodeticGrid::global_grid(10);
    ASSERT_TRUE(g);
    // Step 10 gives 19 latitudes (−90 to 90 inclusive) times 36 longitudes (−180 to 170, with no
    // 180 meridian) = 684 points.
    ASSERT_EQ(g->size(), 684u);
    EXPECT_DOUBLE_EQ(g->front().latitude, -90 * DEG);
    EXPECT_DOUBLE_EQ(g->front().longitude, -180 * DEG);
    EXPECT_DOUBLE_EQ(g->back().latitude, 90 * DEG);
    EXPECT_DOUBLE_EQ(g->back().longitude, 170 * DEG);
    EXPECT_EQ(GeodeticGrid::global_grid(7)->size(), 27u * 51u);
    // A step wider than the whole range collapses the grid to a single point, at latitude 90.
    g = GeodeticGrid::global_grid(1000);
    ASSERT_EQ(g->size(), 1u);
    EXPECT_DOUBLE_EQ(g->front().latitude, 90 * DEG);
}

TEST(GeodeticGrid, Failures) {
    EXPECT_EQ(GeodeticGrid::global_grid(0).error().text, "step must be finite and positive, got 0");
    EXPECT_EQ(GeodeticGrid::global_grid(-1).error().text, "step must be finite and positive, got -1");
    EXPECT_EQ(GeodeticGrid::global_grid(INFINITY).error().text, "step must be finite and positive, got inf");
    EXPECT_EQ(GeodeticGrid::regular(10, 0, 0, 10, NAN).error().text, "step must be finite and positive, got NaN");
    EXPECT_EQ(GeodeticGrid::regular(10, 0, 0, 10, 1).error().text, "latitude_max (0) must be >= latitude_min (10)");
    EXPECT_EQ(GeodeticGrid::regular(0, 0, 5, 1, 1).error().text, "longitude_max (1) must be >= longitude_min (5)");
    EXPECT_EQ(GeodeticGrid::regular(0, 0, 0, 0, 1)->size(), 1u);
    // A tiny step is refused before anything is allocated.
    const auto huge = GeodeticGrid::global_grid(1e-300);
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().text.find("exceeds the limit"), std::string::npos);
    EXPECT_FALSE(GeodeticGrid::regular(0, 1, 0, 1, 5e-324));
}

}  // namespace
