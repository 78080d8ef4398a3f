#include <cmath>
#include <cstddef>
#include <limits>

#include <gtest/gtest.h>

#include "common/constants.hpp"
#include "elements/land_mask.hpp"

namespace land_mask_test {

using tarvelo::elements::LandMask;
constexpr double DEG = tarvelo::constants::PI / 180.0;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(LandMask, CellOfClampsAndWraps) {
    struct Case {
        double latitude, longitude;  // rad
        std::size_t row, column;
    };
    const double pi = tarvelo::constants::PI;
    const Case cases[] = {
        {0.0, 0.0, 360, 720},
        {pi / 2, 0.0, 719, 720},        // the pole falls in the last row
        {-pi / 2, 0.0, 0, 720},
        {100 * DEG, 0.0, 719, 720},     // beyond a pole behaves as the pole
        {-100 * DEG, 0.0, 0, 720},
        {0.0, pi, 360, 0},              // the antimeridian is the first column
        {0.0, 540 * DEG, 360, 0},
        {0.0, -pi, 360, 0},
        {0.0, 179.9 * DEG, 360, 1439},
        {0.0, -0.1 * DEG, 360, 719},
        {0.0, 359.9 * DEG, 360, 719},   // wraps to -0.1 deg
        {0.0, -720.1 * DEG, 360, 719},  // negative fmod remainder
        {89.74 * DEG, 0.0, 718, 720},
        {-89.76 * DEG, 0.0, 0, 720},
        {NaN, NaN, 0, 0},
        {INF, INF, 719, 0},
        {-INF, -INF, 0, 0},
    };
    for (const Case& c : cases) {
        const auto cell = LandMask::cell_of(c.latitude, c.longitude);
        EXPECT_EQ(cell.row, c.row) << c.latitude << " " << c.longitude;
        EXPECT_EQ(cell.column, c.column) << c.latitude << " " << c.longitude;
    }
}

TEST(LandMask, RasterShape) {
    std::size_t land = 0;
    for (std::size_t r = 0; r < LandMask::ROWS; ++r)
        for (std::size_t c = 0; c < LandMask::COLUMNS; ++c) land += LandMask::is_land_cell({r, c});
    // The published 0.25-degree Natural Earth raster has 343,928 land cells; coastal cells
    // depend on the rasterisation rule, so the count may differ by a fraction of a percent.
    EXPECT_NEAR(static_cast<double>(land), 343928.0, 3439.28);
    for (std::size_t c = 0; c < LandMask::COLUMNS; ++c) {
        for (std::size_t r = 0; r < 18; ++r) EXPECT_TRUE(LandMask::is_land_cell({r, c})) << r << " " << c;
        for (std::size_t r = 717; r < 720; ++r) EXPECT_FALSE(LandMask::is_land_cell({r, c})) << r << " " << c;
    }
}

}  // namespace land_mask_test
