/*
 * Tests the expansion gate. The statistic sums squared, noise-scaled residuals over the angle and
 * range channels. gate_pending_observations keeps, in order, the pending observations whose
 * statistic against a predicted state is within a threshold. expansion_claim_winner chooses among
 * competing claims by their statistics. The fixture derives observations from a known LEO state,
 * so a declination offset of k noise units gives a statistic of k squared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../satellite/satellite_fixture.hpp"
#include "estimation/uct/expansion/expansion_claims.hpp"
#include "estimation/uct/expansion/expansion_gate.hpp"

namespace {

using namespace tarvelo;
using bodies::Observation;
using bodies::ObservationResidual;
using estimation::ExpansionClaim;
using std::nullopt;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One row of the statistic table. An empty expected value means that no channel has both a
// positive noise and a residual.
struct StatisticCase {
    const char* name;
    std::optional<double> angular_noise, range_noise;
    std::optional<double> angle, range, right_ascension;
    std::optional<double> expected;
};

TEST(ExpansionGateStatistic, SumsNoiseScaledChannelsOnly) {
    // Worked rows: 2e-5 over 1e-5 squares to 4 and 0.3 over 0.1 squares to 9, giving 13. A range
    // residual without range noise adds nothing. Zero or negative noise drops its channel.
    const StatisticCase cases[] = {
        {"angle and range", 1e-5, 0.1, 2e-5, 0.3, nullopt, 13.0},
        {"angle alone", 1e-5, nullopt, 3e-5, 5.0, nullopt, 9.0},
        {"no noise stated", nullopt, nullopt, 2e-5, 0.3, nullopt, nullopt},
        {"zero and negative noise", 0.0, -0.1, 2e-5, 0.3, nullopt, nullopt},
        {"right ascension does not count", 1e-5, nullopt, nullopt, nullopt, 4e-5, nullopt},
        {"noise without residual", 1e-5, 0.1, nullopt, nullopt, nullopt, nullopt},
    };
    for (const auto& c : cases) {
        Observation o;
        o.sensor.angular_noise = c.angular_noise;
        o.sensor.range_noise = c.range_noise;
        ObservationResidual r;
        r.angle = c.angle;
        r.range = c.range;
        r.right_ascension = c.right_ascension;
        const auto s = estimation::expansion_gate_statistic(o, r);
        ASSERT_EQ(s.has_value(), c.expected.has_value()) << c.name;
        if (s) EXPECT_NEAR(*s, *c.expected, 1e-9) << c.name;
    }
    // A NaN residual on a noise-scaled channel still counts as present, so a statistic is returned
    // rather than nothing.
    Observation o;
    o.sensor.angular_noise = 1e-5;
    ObservationResidual r;
    r.angle = NaN;
    ASSERT_TRUE(estimation::expansion_gate_statistic(o, r).has_value());
}

// A LEO object seen from the geocentre with 1e-5 rad angular noise; a declination shifted by
// k noise units is a great-circle miss of exactly k sigma, so its statistic is k^2.
struct GateFixture : ::testing::Test {
    elements::CartesianState truth = test::kepler_state(7000.0, 0.001, 51.6, 40.0, 10.0, test::at(0));

    Observation seen(double declination_offset, const char* id) const {
        bodies::Sensor sensor = bodies::Sensor::make(1e-5);
        auto o = *Observation::synthetic_from_relative_state(sensor, truth);
        o.id = id;
        // Light-time correction is off, so comparing against the same truth state leaves the
        // declination shift as the residual.
        o.light_time_correction = false;
        *o.topocentric_state.elements.declination += declination_offset;
        return o;
    }
};

TEST_F(GateFixture, KeepsObservationsWithinTheGateInPendingOrder) {
    Observation far = seen(0.2, "rejected by tiers");
    far.topocentric_state.elements.range.reset();  // graded by its closure, about 1400 km
    far.topocentric_state.elements.range_rate.reset();
    // Expected at gate 9: 2.9e-5 gives 8.41 and is kept, 3.1e-5 gives 9.61 and is dropped, and
    // -1e-5 gives 1. The entry without a predicted state is never kept.
    const std::vector<Observation> pending = {seen(2.9e-5, "inside"), seen(3.1e-5, "outside"),
                                              seen(0.0, "no prediction"), far, seen(-1e-5, "inside too")};
    const std::vector<std::optional<elements::CartesianState>> predicted = {truth, truth, nullopt, truth, truth};
    const auto kept = estimation::gate_pending_observations(pending, predicted, "candidate",
                                                            std::numeric_limits<double>::max());
    ASSERT_EQ(kept.size(), 3U);  // beyond every association tier whatever the gate
    const auto nine = estimation::gate_pending_observations(pending, predicted, "candidate", 9.0);
    ASSERT_EQ(nine.size(), 2U);
    // Survivors come back in pending order, not sorted by statistic.
    EXPECT_EQ(nine[0].id, "inside");
    EXPECT_EQ(nine[1].id, "inside too");
}

TEST_F(GateFixture, GateIsInclusiveAndNeverPassesNaN) {
    const std::vector<Observation> one = {seen(2e-5, "o")};
    const std::vector<std::optional<elements::CartesianState>> predicted = {truth};
    const auto residual = *ObservationResidual::from_expected_state(one[0], truth);
    const double s = *estimation::expansion_gate_statistic(one[0], residual);
    EXPECT_NEAR(s, 4.0, 1e-5);  // the great-circle miss of a small declination shift
    // The gate is inclusive: a threshold equal to the statistic keeps the observation, and the
    // next double below drops it. A NaN threshold keeps nothing.
    EXPECT_EQ(estimation::gate_pending_observations(one, predicted, "c", s).size(), 1U);
    EXPECT_TRUE(estimation::gate_pending_observations(one, predicted, "c", std::nextafter(s, 0.0)).empty());
    EXPECT_TRUE(estimation::gate_pending_observations(one, predicted, "c", NaN).empty());
}

TEST(ExpansionClaimWinner, AwardsOnlyAClearLead) {
    struct Case {
        const char* name;
        std::vector<ExpansionClaim> claims;
        std::optional<std::size_t> winner;
    };
    // The claim with the smallest stated statistic wins only if the runner-up exceeds it by at
    // least 1.0: 3.0 against 4.0 wins, 3.0 against 3.5 does not. A stated statistic outranks a
    // missing one. A comparison with NaN gives no lead. A lone claim always wins.
    const Case cases[] = {
        {"single claimant wins whatever its statistic", {{4, 1e9}}, 4},
        {"single claimant without statistic", {{4, nullopt}}, 4},
        {"lead of 0.5 is ambiguous", {{0, 3.5}, {1, 3.0}}, nullopt},
        {"lead of exactly 1.0 wins", {{0, 4.0}, {1, 3.0}}, 1},
        {"equal statistics", {{5, 2.0}, {2, 2.0}}, nullopt},
        {"runner-up without statistic", {{3, nullopt}, {1, 50.0}}, 1},
        {"best without statistic", {{0, nullopt}, {1, nullopt}}, nullopt},
        {"NaN sorts last of the stated and never leads", {{0, NaN}, {1, 1.0}}, nullopt},
        {"third claimant does not matter", {{2, 9.0}, {0, 1.0}, {1, 2.5}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(estimation::expansion_claim_winner(c.claims), c.winner) << c.name;
}

}  // namespace
