/*
 * Checks that fitting an osculating TLE to a numerically propagated satellite copies the reference
 * state's Keplerian elements and epoch unchanged, fills fixed catalogue fields, and derives the
 * force terms from the satellite's mass.
 */
#include <gtest/gtest.h>

#include "../filters/filter_fixture.hpp"
#include "estimation/batch_least_squares/tle_fitting.hpp"

namespace {

using namespace tarvelo;
using elements::KeplerianType;

// An osculating set is the reference state's Keplerian elements (EGM96) with the force terms
// per unit mass; without a positive mass there are none.
TEST(TleFitting, OsculatingSetsCarryTheStateAndTheForceTermsPerUnitMass) {
    struct Case {
        double mass;
        double b_term;
        std::optional<double> agom;
    };
    // The second case expects 2.2 * 10 / 100 = 0.22 for the B term and 1.2 * 10 / 100 = 0.12 for
    // agom, while a zero mass gives a zero B term and no agom at all.
    for (const auto& c : {Case{0.0, 0.0, std::nullopt}, Case{100.0, 2.2 * 10.0 / 100.0, 1.2 * 10.0 / 100.0}}) {
        auto satellite = test::numerical_satellite("osc", test::LEO_TRUTH);
        satellite.mass = c.mass;
        const auto tle = estimation::fit_satellite_tle(satellite, KeplerianType::Osculating);
        ASSERT_TRUE(tle) << tle.error();
        EXPECT_EQ(tle->force_terms.b_term, c.b_term);
        EXPECT_EQ(tle->force_terms.agom, c.agom);
        EXPECT_EQ((std::tuple{tle->satellite_number, tle->element_set_number, tle->ephemeris_type}),
                  (std::tuple{99999u, 0u, std::uint8_t{6}}));
        EXPECT_EQ(tle->international_designator, "");
        // Compared by exact equality, so the osculating set must be the direct conversion of the
        // reference state with the EGM96 parameter, with no refitting that could shift the last
        // bits.
        const auto k = *elements::KeplerianElements::from_cartesian(test::LEO_TRUTH, elements::EGM96_EARTH_MU);
        EXPECT_EQ(tle->semi_major_axis, k.semi_major_axis);
        EXPECT_EQ(tle->mean_anomaly, k.mean_anomaly);
        EXPECT_EQ(tle->epoch, test::LEO_TRUTH.epoch);
    }
}

}  // namespace
