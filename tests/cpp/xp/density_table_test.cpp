// The generated density table of the XP drag model.
#include <gtest/gtest.h>

#include <cmath>

#include "propagation/xp/drag_density_table.hpp"

namespace xp = tarvelo::propagation::xp;

namespace {

double at(int column, int row) {
    return xp::drag_dentbl[static_cast<std::size_t>(112 * column + row)];
}

}  // namespace

TEST(XpDensityTable, GridAndLowerAtmosphere) {
    EXPECT_EQ(at(0, 0), 0.0);
    EXPECT_EQ(at(0, 1), 10.0);
    EXPECT_EQ(at(0, 17), 90.0);
    EXPECT_EQ(at(0, 18), 92.0);
    EXPECT_EQ(at(0, 61), 400.0);
    EXPECT_EQ(at(0, 111), 2500.0);
    for (int c = 1; c < 30; ++c) {
        EXPECT_EQ(at(c, 0), 550.0 + 50.0 * c);
        for (int r = 1; r <= 17; ++r) EXPECT_EQ(at(c, r), at(1, r)) << c << " " << r;
        for (int r = 2; r <= 111; ++r) EXPECT_LT(at(c, r), at(c, r - 1)) << c << " " << r;
    }
    EXPECT_NEAR(at(1, 1), -3.383513983, 5e-10);  // U.S. Standard Atmosphere 1976 at 10 km
}

TEST(XpDensityTable, ThermosphereMatchesTheReferenceValues) {
    struct Case {
        int column, row;
        double reference, tolerance;
    };
    // Three-decimal reference values, met to half a unit of the last digit except three that round one
    // unit away (see the provenance note).
    for (const Case c : {Case{1, 61, -15.662, 0.0005}, Case{1, 111, -18.797, 0.0005}, Case{9, 61, -14.488, 0.0005},
                         Case{9, 111, -19.347, 0.0015}, Case{29, 61, -13.639, 0.0015}, Case{29, 111, -17.922, 0.0015}})
        EXPECT_NEAR(at(c.column, c.row), c.reference, c.tolerance) << c.column << " " << c.row;
}
