/*
 * Tests observation-to-satellite association. grade_residual sorts a residual into High, Medium or
 * Low tiers from AssociationConfig cutoffs, or rejects it. ObservationCollection::make and group
 * bundle observations that share epoch, sensor and observer position, and derive a boresight and
 * field of view. assign_associations picks pairs greedily, best tier first and then smallest
 * score, using each observation and each satellite at most once. A brute-force replay of that rule
 * on random tables checks the assignment.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/sensor/observation_association.hpp"

namespace observation_association_test {

using tarvelo::bodies::AssociationConfidence;
using tarvelo::bodies::grade_residual;
using tarvelo::bodies::ObservationResidual;
using tarvelo::config::AssociationConfig;
using enum AssociationConfidence;

// An empty confidence means grade_residual is expected to reject, and score is then ignored.
struct Case {
    const char* name;
    ObservationResidual residual;
    std::optional<AssociationConfidence> confidence;
    double score;
};

// A residual carrying only range, range rate and cross-line-of-sight closure.
ObservationResidual with(std::optional<double> range, std::optional<double> range_rate = std::nullopt,
                         std::optional<double> closure = std::nullopt) {
    ObservationResidual r;
    r.range = range;
    r.range_rate = range_rate;
    r.cross_line_of_sight = closure;
    return r;
}

// The default tiers; a value equal to a cutoff belongs to that cutoff's tier.
TEST(GradeResidual, TierBoundaries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two rates combine to 5e-8, the root of the sum of squares, with no cos(declination)
    // factor, as the matching case's score shows.
    ObservationResidual rates;
    rates.right_ascension_rate = 3e-8;
    rates.declination_rate = 4e-8;
    ObservationResidual dec_rate_only;
    dec_rate_only.declination_rate = -2e-7;
    ObservationResidual tdoa_only;
    tdoa_only.tdoa = 1e-9;
    ObservationResidual fdoa;
    fdoa.fdoa = -0.5;
    // Scores are magnitudes: range -500 scores 500. With range present, the score is the range
    // even when another channel sets the tier, so range 3 with a Medium range rate scores 3.0.
    // Closure counts only without range. The next double above a cutoff drops one tier.
    const std::vector<Case> cases = {
        {"range at high cutoff", with(5.0), High, 5.0},
        {"range above high", with(std::nextafter(5.0, 6.0)), Medium, std::nextafter(5.0, 6.0)},
        {"range at low cutoff", with(-500.0), Low, 500.0},
        {"range above low", with(std::nextafter(500.0, 600.0)), std::nullopt, 0},
        {"worst channel sets tier", with(3.0, 5e-4), Medium, 3.0},
        {"one channel beyond rejects", with(3.0, 0.02), std::nullopt, 0},
        {"range preferred to closure", with(-4.0, std::nullopt, 900.0), High, 4.0},
        {"closure without range", with(std::nullopt, std::nullopt, 60.0), Low, 60.0},
        {"angle rates without cos dec", rates, Medium, 5e-8},
        {"one angle rate", dec_rate_only, Low, 2e-7},
        {"fdoa at high cutoff", fdoa, High, 0.5},
        {"tdoa is not graded", tdoa_only, std::nullopt, 0},
        {"NaN rejects", with(nan), std::nullopt, 0},
        {"nothing to grade", ObservationResidual{}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Default cutoffs for every case.
        const auto grade = grade_residual(AssociationConfig{}, c.residual);
        ASSERT_EQ(grade.has_value(), c.confidence.has_value()) << c.name;
        if (!grade) continue;
        EXPECT_EQ(grade->confidence, *c.confidence) << c.name;
        EXPECT_DOUBLE_EQ(grade->score, c.score) << c.name;
    }
}

TEST(GradeResidual, CutoffsAreTakenAsGiven) {
    AssociationConfig tiers;
    tiers.high_range = 100.0;  // wider than medium: the order is not checked
    // 70 falls under the widened high cutoff and grades High.
    const auto grade = grade_residual(tiers, with(70.0));
    ASSERT_TRUE(grade);
    EXPECT_EQ(grade->confidence, High);
}

}  // namespace observation_association_test

#include "bodies/sensor/observation_collection.hpp"
#include "sensor_fixtures.hpp"

namespace observation_association_test {

using namespace sensor_test;
using tarvelo::bodies::assign_associations;
using tarvelo::bodies::ObservationCollection;
using tarvelo::bodies::ScoredAssociation;
constexpr double DEG = 0.017453292519943295;

// An RA/Dec-only observation from a sensor with the given id, at an observer at rest.
Observation angles_at(double ra, double dec, const std::string& sensor_id = "s",
                      const CartesianVector& observer = {6378.0, 0.0, 0.0}) {
    Sensor sensor = Sensor::make();
    sensor.id = sensor_id;
    TopocentricElements el;
    el.right_ascension = ra;
    el.declination = dec;
    return observation(state(observer, CartesianVector{}), el, sensor);
}

TEST(ObservationCollection, InvariantsInOrder) {
    EXPECT_EQ(ObservationCollection::make({}).error().message(), "observations list cannot be empty");
    auto shifted = angles_at(0.0, 0.0);
    // One ulp in z is enough to count as a different observer position.
    shifted.topocentric_state.origin_state.position.z = std::nextafter(0.0, 1.0);
    EXPECT_EQ(ObservationCollection::make({angles_at(0.0, 0.0), shifted}).error().message(),
              "all observations in a collection must share an observer position");
    // This entry differs in both epoch and sensor, and the epoch error is reported.
    auto other = angles_at(0.0, 0.0, "t");
    other.topocentric_state.epoch = EPOCH.add_nanoseconds(1);
    EXPECT_EQ(ObservationCollection::make({angles_at(0.0, 0.0), other}).error().message(),
              "all observations in a collection must share an epoch");
    EXPECT_EQ(ObservationCollection::make({angles_at(0.0, 0.0), angles_at(0.0, 0.0, "t")}).error().message(),
              "all observations in a collection must share a sensor");
    // A non-finite site fails the position check even in a one-element list.
    const auto nan_site = angles_at(0.0, 0.0, "s", {std::nan(""), 0.0, 0.0});
    EXPECT_EQ(ObservationCollection::make({nan_site}).error().message(),
              "all observations in a collection must share an observer position");
}

TEST(ObservationCollection, BoresightFieldOfViewAndView) {
    // RA 0.3 ± 1 DEG puts the boresight at 0.3, and the field of view is the full 2 DEG span.
    const auto pair = ObservationCollection::make({angles_at(0.3 - DEG, 0.0), angles_at(0.3 + DEG, 0.0)});
    ASSERT_TRUE(pair);
    EXPECT_NEAR(std::atan2(pair->sensor_direction.y, pair->sensor_direction.x), 0.3, 1e-12);
    EXPECT_NEAR(pair->field_of_view, 2 * DEG, 1e-12);
    EXPECT_EQ(pair->id.size(), 36U);

    const auto single = ObservationCollection::make({angles_at(0.0, 0.0)});
    EXPECT_EQ(single->field_of_view, 0.0);
    // A point 1000 km from the sensor, off the boresight by angle off in the xy-plane.
    const auto at = [&](double off) {
        return single->sensor_position + CartesianVector{1000.0 * std::cos(off), 1000.0 * std::sin(off), 0.0};
    };
    // With a zero field of view, in_view still accepts a margin: 0.9 DEG off is in view and 1.1
    // DEG is not.
    EXPECT_TRUE(single->in_view(at(0.9 * DEG)));
    EXPECT_FALSE(single->in_view(at(1.1 * DEG)));

    auto range_only = angles_at(0.0, 0.0);
    range_only.topocentric_state.elements = elements_with({.range = true});
    const auto blind = ObservationCollection::make({range_only});
    // With no angles to point by, the direction comes out as (1, 0, 0) here.
    EXPECT_EQ(blind->sensor_direction, (CartesianVector{1.0, 0.0, 0.0}));
    EXPECT_EQ(blind->field_of_view, 0.0);
}

TEST(ObservationCollection, GroupOrdersByEpochThenSensorAndDropsBadGroups) {
    // Sensor "c" with a second observer position, so group c fails make and is dropped.
    auto bad = angles_at(0.0, 0.0, "c", {1.0, 0.0, 0.0});
    const auto groups = ObservationCollection::group(
        {angles_at(0.0, 0.0, "b"), angles_at(0.1, 0.0, "a"), angles_at(0.2, 0.0, "b"), angles_at(0.0, 0.0, "c"), bad});
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].observations.front().sensor.id, "a");
    EXPECT_EQ(groups[1].observations.size(), 2U);
    EXPECT_EQ(groups[1].observations[1].topocentric_state.elements.right_ascension, 0.2);
}

// Wraps an empty residual with the given tier and score.
ScoredAssociation scored(const Observation& o, const std::string& sat, AssociationConfidence c, double score) {
    return {{ObservationResidual{}, o.id, sat, c}, score};
}

TEST(AssignAssociations, TierByTierThenScore) {
    const auto o1 = angles_at(0.0, 0.0), o2 = angles_at(0.1, 0.0), o3 = angles_at(0.2, 0.0);
    // The walk takes High o1-A (1.0 < 2.0), which frees neither o2-A's observation nor its
    // satellite. It then takes Medium o2-B, and Low o3-C since o1 is taken.
    const auto report = assign_associations(
        {o1, o2, o3}, {scored(o2, "A", High, 2.0), scored(o1, "A", High, 1.0), scored(o2, "B", Medium, 0.1),
                       scored(o3, "C", Low, 9.0), scored(o1, "C", Low, 3.0)});
    ASSERT_EQ(report.associations.size(), 3U);
    EXPECT_EQ(report.associations[0].observation_id, o1.id);
    EXPECT_EQ(report.associations[1].satellite_id, "B");
    EXPECT_EQ(report.associations[2].observation_id, o3.id);
    // In this case the list holds B and C, the satellites matched below High.
    EXPECT_EQ(report.moving_satellite_ids, (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(report.orphan_observations.empty());

    // One satellite matching two observations Low keeps the smaller score; the other is an orphan.
    const auto lone = assign_associations({o1, o2}, {scored(o1, "D", Low, 5.0), scored(o2, "D", Low, 4.0)});
    ASSERT_EQ(lone.associations.size(), 1U);
    EXPECT_EQ(lone.associations[0].observation_id, o2.id);
    ASSERT_EQ(lone.orphan_observations.size(), 1U);
    EXPECT_EQ(lone.orphan_observations[0].id, o1.id);
}

// The assignment against a brute force of its own rule on random small tables: every retained
// pair is, at its turn, the best-tier smallest-score pair among the still-free ones.
TEST(AssignAssociations, MatchesSequentialMinimumOnRandomTables) {
    std::uint64_t s = 12345;
    // A fixed seed makes the 200 tables identical on every run, and the shift keeps the
    // generator's high bits.
    const auto next = [&] { return (s = s * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<Observation> obs;
        for (int i = 0; i < 4; ++i) obs.push_back(angles_at(0.01 * i, 0.0));
        std::vector<ScoredAssociation> table;
        for (const auto& o : obs)
            for (const char* sat : {"A", "B", "C", "D", "E"})
                if (next() % 3 != 0)
                    table.push_back(scored(o, sat, static_cast<AssociationConfidence>(next() % 3),
                                           static_cast<double>(next() % 1000)));
        const auto report = assign_associations(obs, table);
        // Brute-force replay: repeatedly take the minimum (tier, score) pair among those still
        // free.
        std::vector<ScoredAssociation> free = table;
        std::size_t k = 0;
        while (!free.empty()) {
            const auto best = std::min_element(free.begin(), free.end(), [](const auto& a, const auto& b) {
                return std::pair(a.association.confidence, a.score) < std::pair(b.association.confidence, b.score);
            });
            ASSERT_LT(k, report.associations.size());
            EXPECT_EQ(report.associations[k].observation_id, best->association.observation_id);
            EXPECT_EQ(report.associations[k].satellite_id, best->association.satellite_id);
            const auto chosen = best->association;
            // Every pair sharing the chosen observation or satellite is no longer free.
            std::erase_if(free, [&](const auto& f) {
                return f.association.observation_id == chosen.observation_id ||
                       f.association.satellite_id == chosen.satellite_id;
            });
            ++k;
        }
        EXPECT_EQ(k, report.associations.size());
    }
}

}  // namespace observation_association_test
