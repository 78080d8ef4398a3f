/*
 * Checks association of observations with catalogue members: get_associations scores one
 * observation against each satellite of a constellation, and the collection functions pick the
 * strongest association per collection or per satellite. The catalogue holds five TLE satellites
 * that differ only in inclination, each with an hour of cached TEME states, and seen() builds
 * exact observations from those states. Range is dropped from each observation so angles and range
 * rate separate the members, and a range-rate offset gives a known residual. A member with no
 * state source is skipped, while a member without cached states makes cached reports fail.
 */
#include <gtest/gtest.h>

#include "../satellite/satellite_fixture.hpp"
#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation_collection.hpp"
#include "estimation/collection_association.hpp"
#include "estimation/observation_associations.hpp"

namespace {

using namespace tarvelo;
using bodies::Observation;
using bodies::ObservationCollection;
using bodies::Satellite;
using test::at;
constexpr auto TEME = frames::ReferenceFrame::TEME;

// Five ISS-like objects a little apart in inclination, cached over the first hour.
bodies::Constellation catalogue() {
    bodies::Constellation c;
    // Fixed-width TLE inclination fields: the first four lie within 0.1 degree of each other and
    // the last is one degree off.
    const char* inclinations[] = {" 51.6430", " 51.6530", " 51.6630", " 51.7430", " 52.6430"};
    for (int k = 0; k < 5; ++k) {
        // Catalogue numbers 25544 to 25548 double as member keys.
        const std::string number = std::to_string(25544 + k);
        Satellite s = Satellite::from_tle(test::iss_tle(inclinations[k], number.c_str()));
        // Caching from at(0) to at(3600) in 60 s steps covers every epoch used below; a failure
        // throws so no test runs on an uncached catalogue.
        if (!s.cache_ephemeris(at(0), at(3600), time::TimeSpan::from_seconds(60.0), TEME)) throw std::runtime_error("cache");
        c.add_satellite(number, std::move(s));
    }
    return c;
}

// A noiseless geocentric observation of member `key` at `epoch`: angles and range rate, so that
// the closure (not a range every member at this altitude shares) separates the members.
Observation seen(const bodies::Constellation& c, const std::string& key, const time::ModifiedJulianDate& epoch,
                 double range_rate_offset = 0.0) {
    // The member's own state, so the observation matches it exactly apart from the added offset.
    const auto state = *c.satellites.at(key).get_state_at_epoch_shared(epoch, TEME);
    bodies::Sensor sensor = bodies::Sensor::make();
    sensor.id = "geocentre";
    auto o = *Observation::synthetic_from_relative_state(sensor, state);
    // Dropping range leaves angles and range rate for scoring.
    o.topocentric_state.elements.range.reset();
    *o.topocentric_state.elements.range_rate += range_rate_offset;
    o.light_time_correction = false;
    return o;
}

TEST(ObservationAssociations, SortedByScoreWithSkips) {
    auto c = catalogue();
    // 25546 seen at 600 s with range rate off by 3e-5, so its residual should be 3e-5.
    const auto obs = seen(c, "25546", at(600), 3e-5);
    const auto rows = estimation::get_associations(obs, c);
    ASSERT_TRUE(rows);
    ASSERT_FALSE(rows->empty());
    EXPECT_EQ(rows->front().satellite_id, "25546");
    EXPECT_EQ(rows->front().confidence, bodies::AssociationConfidence::High);
    EXPECT_NEAR(*rows->front().residual.range_rate, 3e-5, 1e-9);
    // The test's score: the larger of the cross-line-of-sight residual and the absolute range-rate
    // residual; rows must not decrease in it.
    const auto score = [](const bodies::ObservationAssociation& a) {
        return std::max(*a.residual.cross_line_of_sight, std::abs(*a.residual.range_rate));
    };
    for (std::size_t i = 1; i < rows->size(); ++i) EXPECT_LE(score((*rows)[i - 1]), score((*rows)[i]));

    // Satellite{} has no state; the call still succeeds and the row count is unchanged.
    c.add_satellite("dead", Satellite{});  // no state source: skipped, not fatal
    const auto with_dead = estimation::get_associations(obs, c);
    ASSERT_TRUE(with_dead);
    EXPECT_EQ(with_dead->size(), rows->size());
}

// Each collection of one observation reports the strongest of that observation's rows.
TEST(CachedAssociationReports, AgreeWithPerObservationRows) {
    const auto c = catalogue();
    std::vector<ObservationCollection> collections;
    // Two collections at 300 s and one at 1200 s, each with one observation offset by 2e-4 in
    // range rate.
    for (const auto& [key, when] : {std::pair{"25544", 300.0}, {"25547", 300.0}, {"25548", 1200.0}}) {
        auto collection = ObservationCollection::make({seen(c, key, at(when), 2e-4)});
        ASSERT_TRUE(collection);
        collections.push_back(std::move(*collection));
    }
    const auto reports = estimation::cached_association_reports(c, collections);
    ASSERT_TRUE(reports) << reports.error();
    ASSERT_EQ(reports->size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto rows = estimation::get_associations(collections[i].observations[0], c);
        ASSERT_TRUE(rows && !rows->empty());
        // min_element returns the first row with the lowest confidence value, so ties keep score
        // order.
        const auto best = std::min_element(rows->begin(), rows->end(), [](const auto& a, const auto& b) {
            return a.confidence < b.confidence;  // stable in score order among equal tiers
        });
        ASSERT_EQ((*reports)[i].associations.size(), 1U);
        EXPECT_EQ((*reports)[i].associations[0].satellite_id, best->satellite_id);
        EXPECT_EQ((*reports)[i].associations[0].observation_id, collections[i].observations[0].id);
        EXPECT_NEAR(*(*reports)[i].associations[0].residual.range_rate, *best->residual.range_rate, 1e-12);
        EXPECT_TRUE((*reports)[i].orphan_observations.empty());
        const auto via_constellation = estimation::collection_association_report(collections[i], c);
        ASSERT_TRUE(via_constellation);
        EXPECT_EQ(via_constellation->associations[0].satellite_id, best->satellite_id);
    }
    // No collections gives an empty list, not an error.
    EXPECT_TRUE(estimation::cached_association_reports(c, {})->empty());
}

TEST(CachedAssociationReports, MemberWithoutCacheFailsEveryCollectionOfItsEpoch) {
    auto c = catalogue();
    auto collection = ObservationCollection::make({seen(c, "25544", at(300))});
    // Added after caching, so it has no cached states; this one member fails the whole call, which
    // names the count and the epoch.
    c.add_satellite("uncached", Satellite::from_tle(test::iss_tle(" 10.0000", "40000")));
    const auto reports = estimation::cached_association_reports(c, {*collection});
    ASSERT_FALSE(reports);
    EXPECT_EQ(reports.error(), "1 satellites missing cached states at association epoch 2017-01-15T00:05:00.000000000Z");
}

TEST(CollectionAssociation, VisibilityAndBestOfOneSatellite) {
    const auto c = catalogue();
    // Two observations at one epoch: 25544 with an offset and 25545 exact.
    const auto collection = *ObservationCollection::make({seen(c, "25544", at(300), 2e-4), seen(c, "25545", at(300))});
    EXPECT_TRUE(estimation::collection_visibility(collection, c.satellites.at("25544")));
    EXPECT_FALSE(estimation::collection_visibility(collection, Satellite{}));
    const auto best = estimation::collection_association(collection, c.satellites.at("25545"));
    ASSERT_TRUE(best && *best);
    // For 25545 the best observation is its own exact one, at index 1.
    EXPECT_EQ((*best)->observation_id, collection.observations[1].id);
    // With no state source the call fails outright rather than returning an empty result.
    EXPECT_FALSE(estimation::collection_association(collection, Satellite{}));
}

}  // namespace
