// The GP model against the published verification set: every reference row within
// 1e-6 km and 2e-9 km/s, and the expected failures at their minutes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "common/constants.hpp"
#include "verification_set.hpp"

namespace tarvelo::propagation::gp {
namespace {

using test::read_cases;

TEST(Sgp4Verification, EveryReferenceRowMatches) {
    const auto cases = read_cases();
    const auto rows = test::read_reference_rows();
    std::set<int> init_failures;
    // An expected error at minute 0 means initialization itself must fail for that case.
    for (const auto& e : test::read_expected_errors()) {
        if (e.tsince == 0.0) init_failures.insert(e.satnum);
    }
    std::set<int> seen;
    std::size_t compared = 0;
    for (const auto& c : cases) {
        // Each satellite number is checked once, even if it appears in more than one case.
        if (!seen.insert(c.satnum).second) continue;
        auto record = initialize(c.elements);
        if (init_failures.contains(c.satnum)) {
            EXPECT_FALSE(record.has_value()) << c.satnum;
            continue;
        }
        ASSERT_TRUE(record.has_value()) << c.satnum << ": " << record.error().message();
        // A successful initialize leaves the init flag at 'n'.
        EXPECT_EQ(record->init, 'n');
        for (const auto& row : rows.at(c.satnum)) {
            const auto state = propagate(*record, row.tsince);
            ASSERT_TRUE(state.has_value()) << c.satnum << " at " << row.tsince;
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(state->position[i], row.position[i], 1e-6) << c.satnum << " at " << row.tsince;
                EXPECT_NEAR(state->velocity[i], row.velocity[i], 2e-9) << c.satnum << " at " << row.tsince;
            }
            ++compared;
        }
    }
    // More than 600 compared rows guards against passing because no rows were read.
    EXPECT_GT(compared, 600u);
}

TEST(Sgp4Verification, ExpectedFailuresAtTheirMinutes) {
    const auto cases = read_cases();
    for (const auto& expected : test::read_expected_errors()) {
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const auto& v) { return v.satnum == expected.satnum; });
        ASSERT_NE(c, cases.end());
        auto record = initialize(c->elements);
        // A placeholder error fills state so both branches below only have to assign it.
        std::expected<TemeState, PropagationError> state = std::unexpected(PropagationError::plain(PropagationErrorKind::Generic));
        if (expected.tsince == 0.0) {
            ASSERT_FALSE(record.has_value()) << expected.satnum;
            state = std::unexpected(record.error());
        } else {
            ASSERT_TRUE(record.has_value()) << expected.satnum;
            state = propagate(*record, expected.tsince);
            // propagate records its error code in the record, so the code is read back after the
            // call.
            EXPECT_EQ(record->error, expected.code) << expected.satnum;
        }
        ASSERT_FALSE(state.has_value()) << expected.satnum << " at " << expected.tsince;
        // Code 6 maps to decay and every other code maps to an invalid state.
        const auto kind =
            expected.code == 6 ? PropagationErrorKind::SatelliteDecayed : PropagationErrorKind::InvalidSGP4State;
        EXPECT_EQ(state.error().kind(), kind) << expected.satnum;
        // The map has no entry for code 5, so such a row would make at() throw.
        const std::map<int, std::string> texts = {
            {1, "produced an invalid eccentricity"},
            {2, "encountered an invalid mean motion that is less than or equal to zero"},
            {3, "produced a perturbed eccentricity outside the valid range"},
            {4, "produced a negative semilatus rectum"},
            {6, "produced a decayed state with radius below one Earth radius"},
        };
        EXPECT_EQ(state.error().message(), texts.at(expected.code)) << expected.satnum;
    }
}

TEST(Sgp4Verification, ResonantIntegratorIsOrderIndependent) {
    // 09998 is deep-space and resonant: +2000, -10, +2000 minutes must agree.
    for (const auto& c : read_cases()) {
        // Case 8195 is checked as well as 9998.
        if (c.satnum != 9998 && c.satnum != 8195) continue;
        auto record = initialize(c.elements);
        ASSERT_TRUE(record.has_value());
        // A nonzero irez confirms that the resonance path is the one being run.
        ASSERT_NE(record->irez, 0);
        const auto first = propagate(*record, 2000.0);
        // The backward query sits between the two forward ones, so the second +2000 must be
        // identical to the first.
        ASSERT_TRUE(propagate(*record, -10.0).has_value());
        const auto again = propagate(*record, 2000.0);
        ASSERT_TRUE(first && again);
        EXPECT_EQ(first->position, again->position);
        EXPECT_EQ(first->velocity, again->velocity);
    }
}

TEST(Sgp4Model, TypeTwoSkipsTheKozaiRecovery) {
    GpElements el = read_cases().front().elements;
    el.kozai = false;
    const auto brouwer = initialize(el);
    el.kozai = true;
    const auto kozai = initialize(el);
    ASSERT_TRUE(brouwer && kozai);
    // With recovery skipped, the un-Kozai mean motion is the given mean motion unchanged, while
    // recovery makes it smaller.
    EXPECT_EQ(brouwer->no_unkozai, brouwer->no_kozai);
    EXPECT_LT(kozai->no_unkozai, kozai->no_kozai);
}

TEST(Sgp4Model, DeepSpaceFromAPeriodOf225Minutes) {
    GpElements el = read_cases().front().elements;
    el.kozai = false;
    el.ecco = 0.01;
    // no_kozai is in radians per minute, so 2π/225 is a 225-minute period.
    el.no_kozai = constants::TWO_PI / 225.0;
    EXPECT_EQ(initialize(el)->method, 'd');
    // 224.99 minutes is just below the threshold, which puts 225 minutes and longer in deep space
    // ('d').
    el.no_kozai = constants::TWO_PI / 224.99;
    EXPECT_EQ(initialize(el)->method, 'n');
}

TEST(Sgp4Model, EccentricityOfOneFailsConstruction) {
    GpElements el = read_cases().front().elements;
    // Eccentricity 1 fails at initialize with the eccentricity message.
    el.ecco = 1.0;
    const auto record = initialize(el);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().kind(), PropagationErrorKind::InvalidSGP4State);
    EXPECT_EQ(record.error().message(), "produced an invalid eccentricity");
}

TEST(Sgp4Model, KeplerSolution) {
    // With both eccentricity components zero, the eccentric anomaly is returned as u exactly.
    const auto circular = solve_kepler_sgp4(1.25, 0.0, 0.0);
    EXPECT_EQ(circular.eccentric_anomaly, 1.25);
    EXPECT_EQ(circular.sin_e, std::sin(1.25));
    for (const double u : {0.1, 2.0, 4.0, 6.2}) {
        const auto k = solve_kepler_sgp4(u, 0.3, -0.2);
        // The solution must satisfy u = E - 0.3 sin E + (-0.2) cos E to 1e-12, with sin_e
        // consistent with E.
        EXPECT_NEAR(k.eccentric_anomaly - 0.3 * k.sin_e + (-0.2) * k.cos_e, u, 1e-12);
        EXPECT_NEAR(k.sin_e, std::sin(k.eccentric_anomaly), 1e-15);
    }
}

TEST(Sgp4Model, SiderealAngleInRange) {
    // 1970-01-01 0h UT1: ERFA's eraGmst82(2440586.5, 0) is 1.732134385650923.
    EXPECT_NEAR(sidereal_angle_1970(7305.0), 1.732134385650923, 1e-12);
    for (const double epoch : {0.0, 7305.5, 20000.25, 30000.75}) {
        // The angle must lie in [0, 2π) for each epoch.
        const double g = sidereal_angle_1970(epoch);
        EXPECT_GE(g, 0.0);
        EXPECT_LT(g, constants::TWO_PI);
    }
}

}  // namespace
}  // namespace tarvelo::propagation::gp
