/*
 * Checks the mapping from semi-major axis to LEO, MEO, GEO or HEO. Each boundary value, such as
 * 8000 and 50000, belongs to the higher regime, and any axis that is not a positive finite number
 * falls into LEO.
 */
#include "elements/orbit_regime.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarvelo::elements {
namespace {

TEST(OrbitRegime, BoundsBelongToTheUpperRegime) {
    const struct {
        double a;
        OrbitRegime regime;
    } cases[] = {{7999.999, OrbitRegime::LEO}, {8000.0, OrbitRegime::MEO}, {35000.0, OrbitRegime::GEO},
                 {49999.9, OrbitRegime::GEO},  {50000.0, OrbitRegime::HEO}, {1e9, OrbitRegime::HEO}};
    for (const auto& c : cases) EXPECT_EQ(orbit_regime_from_semi_major_axis(c.a), c.regime) << c.a;
}

TEST(OrbitRegime, UnphysicalAxesFallIntoLeo) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Even +∞ maps to LEO rather than HEO, so the classifier is not purely a chain of comparisons.
    for (const double a : {0.0, -7000.0, std::numeric_limits<double>::quiet_NaN(), inf, -inf})
        EXPECT_EQ(orbit_regime_from_semi_major_axis(a), OrbitRegime::LEO) << a;
    EXPECT_EQ(to_string(OrbitRegime::HEO), "HEO");
}

}  // namespace
}  // namespace tarvelo::elements
