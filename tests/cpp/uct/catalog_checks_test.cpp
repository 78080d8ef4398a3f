// The UCT catalogue checks: the pre-filter's claims against a brute-force association, its
// precision rule and ties, and members that cannot be predicted at some epochs; the post-check's collections, the
// recovered id of each verdict, and candidates graded against a small catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../tracklets/tracklet_catalogue_fixture.hpp"
#include "estimation/uct/pipeline/catalog_checks.hpp"
#include "estimation/uct/uct_validity_check.hpp"

namespace tarvelo::test {
namespace {

using estimation::CatalogClaim;
using estimation::UCTValidity;

const elements::CartesianVector EAST{6378.0, 0.0, 0.0};
const elements::CartesianVector NORTH{0.0, 0.0, 6378.0};

elements::CartesianState teme_state(double seconds, const elements::CartesianVector& position) {
    return {at(seconds), position, elements::CartesianVector{0.0, 0.0, 7.5}, std::nullopt, CATALOGUE_FRAME};
}

// A member known only by cached knots at `seconds`, parked at `position` [TEME, km]: it cannot be
// predicted at any other epoch.
bodies::Satellite parked(const std::string& id, const elements::CartesianVector& position,
                         const std::vector<double>& seconds) {
    std::vector<elements::CartesianState> knots;
    for (const double t : seconds) knots.push_back(teme_state(t, position));
    bodies::Satellite s;
    s.id = id;
    s.ephemeris = std::make_shared<const elements::Ephemeris>(*elements::Ephemeris::from_states(id, knots));
    return s;
}

struct Miss {
    double closure;  // km: the point on the observed line of sight at the predicted range, less the prediction
    double angle;    // rad: between the observed and the predicted line of sight
};

Miss miss(const bodies::Observation& o, const elements::CartesianVector& position) {
    const auto& e = o.topocentric_state.elements;
    const Eigen::Vector3d u(std::cos(*e.declination) * std::cos(*e.right_ascension),
                            std::cos(*e.declination) * std::sin(*e.right_ascension), std::sin(*e.declination));
    const Eigen::Vector3d d = (position - o.topocentric_state.origin_state.position).to_eigen();
    return {(d.norm() * u - d).norm(), std::acos(std::clamp(u.dot(d.normalized()), -1.0, 1.0))};
}

TEST(CatalogPrefilter, ClaimsEqualABruteForceAssociation) {
    const bodies::Constellation catalogue = iss_catalogue();
    bodies::Constellation scene = iss_catalogue();
    bodies::Satellite far = bodies::Satellite::from_tle(iss_tle(" 98.6430", "40000"));
    ASSERT_TRUE(far.cache_ephemeris(at(0), at(3600), time::TimeSpan::from_seconds(60.0), CATALOGUE_FRAME));
    scene.add_satellite("40000", std::move(far));

    // Every object from two sites at three epochs, the sightings rotated off by up to 0.5 rad so
    // that precise matches, matches only within the Medium or Low tiers and misses occur; the
    // input interleaves the collections.
    const double offsets[] = {0.0, 2e-3, 1e-2, 4e-2, 0.5};
    std::vector<bodies::Observation> observations;
    int k = 0;
    for (const double t : {600.0, 1200.0, 1800.0})
        for (const std::string& key : scene.sorted_keys())
            for (const auto& [site, observer] : {std::pair{"east", EAST}, std::pair{"north", NORTH}}) {
                const auto state = *scene.satellites.at(key).get_state_at_epoch_shared(at(t), CATALOGUE_FRAME);
                observations.push_back(sighting(site, state, observer, offsets[k++ % 5]));
            }

    // A member claims when it is within five sensor sigmas in angle; the closest in angle wins,
    // the first in id order on a tie.
    std::vector<CatalogClaim> expected;
    std::vector<std::string> rest;
    int near_but_imprecise = 0;
    for (const auto& o : observations) {
        std::optional<double> best;
        std::string claimant;
        bool near = false;
        for (const std::string& key : catalogue.sorted_keys()) {
            const auto state = *catalogue.satellites.at(key).get_state_at_epoch_shared(o.epoch(), CATALOGUE_FRAME);
            const Miss m = miss(o, state.position);
            near = near || m.closure <= 500.0;
            if (m.angle > 5.0 * *o.sensor.angular_noise) continue;
            if (!best || m.angle < *best) {
                best = m.angle;
                claimant = key;
            }
        }
        if (best) {
            expected.emplace_back(o.id, claimant);
        } else {
            rest.push_back(o.id);
            near_but_imprecise += near;
        }
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_GT(near_but_imprecise, 0);
    ASSERT_GT(rest.size(), static_cast<std::size_t>(near_but_imprecise));

    const auto split = estimation::catalog_prefilter(observations, catalogue);
    EXPECT_EQ(split.claimed, expected);
    std::vector<std::string> unclaimed;
    for (const auto& o : split.unclaimed) unclaimed.push_back(o.id);
    EXPECT_EQ(unclaimed, rest);

    EXPECT_TRUE(estimation::catalog_prefilter(observations, bodies::Constellation{}).claimed.empty());
}

TEST(CatalogPrefilter, OnlyAPreciseMatchClaimsAndTheClosestWins) {
    // One sighting straight along +x from EAST; members sit 1000 km out, off that line by y km.
    auto observation = sighting("east", teme_state(600.0, {7378.0, 0.0, 0.0}), EAST);
    struct Case {
        std::map<std::string, double> offsets;
        std::optional<std::string> claimant;
        std::optional<double> angular_noise = 1e-3;  // rad: five sigmas are 5 km at 1000 km
    };
    const Case cases[] = {
        {{{"a", 1.0}, {"b", 3.0}}, "a"},  // two precise matches: the smaller residual
        {{{"a", 3.0}, {"b", 1.0}}, "b"},
        {{{"a", 2.0}, {"b", 2.0}}, "a"},                // a tie: the first in id order
        {{{"a", 40.0}, {"b", 4.5}, {"c", 10.0}}, "b"},  // the only one within five sigmas
        {{{"a", 5.5}}, std::nullopt},                   // just beyond them
        {{{"a", 40.0}}, std::nullopt},                  // Medium and Low prove nothing
        {{{"a", 300.0}, {"b", 40.0}}, std::nullopt},
        {{{"a", 600.0}}, std::nullopt},  // beyond every tier
        // A coarse sensor (0.01 rad): within five of its sigmas is its own precision.
        {{{"a", 40.0}, {"b", 30.0}}, "b", 1e-2},
        {{{"a", 60.0}}, std::nullopt, 1e-2},
        // A fine sensor (2"): 1 km at 1000 km is 100 sigmas, although within the High tier.
        {{{"a", 1.0}}, std::nullopt, 1e-5},
        {{{"a", 0.04}}, "a", 1e-5},
        // No stated noise: the High tier of the closure at the predicted range.
        {{{"a", 4.5}}, "a", std::nullopt},
        {{{"a", 5.5}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        observation.sensor.angular_noise = c.angular_noise;
        bodies::Constellation catalogue;
        for (const auto& [id, y] : c.offsets)
            catalogue.add_satellite(id, parked(id, {7378.0, y, 0.0}, {540, 600, 660}));
        const auto collection = *bodies::ObservationCollection::make({observation});
        const auto claims = estimation::catalog_prefilter_collection(collection, catalogue);
        std::vector<CatalogClaim> expected;
        if (c.claimant) expected.emplace_back(observation.id, *c.claimant);
        EXPECT_EQ(claims, expected) << c.offsets.size() << " members, first " << c.offsets.begin()->second
                                    << ", noise " << c.angular_noise.value_or(0.0);
    }
}

// A member is one object and a collection one frame of one sensor: a member claims at most one
// sighting of it, the best-fitting, and a sighting it leaves may be claimed by its next member.
TEST(CatalogPrefilter, AMemberClaimsAtMostOneSightingOfAFrame) {
    struct Case {
        std::vector<double> sightings;           // y of each sighting's target [km], 1000 km out
        std::map<std::string, double> members;   // y of each member [km]
        std::vector<std::optional<std::string>> claimants;
    };
    const Case cases[] = {
        {{0.0, 0.3}, {{"a", 0.1}}, {"a", std::nullopt}},             // two neighbours, one member
        {{0.3, 0.0}, {{"a", 0.1}}, {std::nullopt, "a"}},             // the better fit, whatever the order
        {{0.0, 0.3}, {{"a", 0.1}, {"b", 0.25}}, {"a", "b"}},          // each its own member
        {{0.0, 0.3}, {{"a", 0.2}, {"b", -0.3}}, {"b", "a"}},          // a better fit of a leaves it to b
        {{0.0, 0.3, -0.3}, {{"a", 0.0}}, {"a", std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        std::vector<bodies::Observation> frame;
        for (const double y : c.sightings) {
            auto o = sighting("east", teme_state(600.0, {7378.0, y, 0.0}), EAST);
            o.sensor.angular_noise = 1e-4;  // five sigmas are 0.5 km at 1000 km
            o.id = "y" + std::to_string(y);
            frame.push_back(o);
        }
        bodies::Constellation catalogue;
        for (const auto& [id, y] : c.members) catalogue.add_satellite(id, parked(id, {7378.0, y, 0.0}, {540, 600, 660}));
        const auto claims = estimation::catalog_prefilter_collection(*bodies::ObservationCollection::make(frame),
                                                                     catalogue);
        std::vector<CatalogClaim> expected;
        for (std::size_t k = 0; k < frame.size(); ++k)
            if (c.claimants[k]) expected.emplace_back(frame[k].id, *c.claimants[k]);
        EXPECT_EQ(claims, expected) << c.sightings.size() << " sightings, " << c.members.size() << " members";
    }
}

TEST(CatalogPrefilter, AMemberOutOfReachClaimsOnlyWhereItCanBePredicted) {
    const elements::CartesianVector target{7378.0, 0.0, 0.0};
    bodies::Constellation catalogue;
    catalogue.add_satellite("gone", parked("gone", target, {540, 600, 660}));           // not at 1200 s
    catalogue.add_satellite("other", parked("other", {7378.0, 3.0, 0.0}, {540, 1200}));  // 3 km off
    auto early = sighting("east", teme_state(600.0, target), EAST);
    auto late = sighting("east", teme_state(1200.0, target), EAST);
    early.sensor.angular_noise = late.sensor.angular_noise = 1e-3;  // five sigmas are 5 km at 1000 km

    const auto split = estimation::catalog_prefilter({late, early}, catalogue);
    EXPECT_EQ(split.claimed, (std::vector<CatalogClaim>{{late.id, "other"}, {early.id, "gone"}}));
    EXPECT_TRUE(split.unclaimed.empty());

    // One id in two collections: the later collection's claim stands for both.
    late.id = early.id;
    const auto merged = estimation::catalog_prefilter({early, late}, catalogue);
    EXPECT_EQ(merged.claimed, (std::vector<CatalogClaim>{{early.id, "other"}, {early.id, "other"}}));
}

TEST(CatalogPostcheck, OneCollectionPerEpochAndOrphansOfNoCandidate) {
    const bodies::Constellation scene = iss_catalogue();
    std::vector<bodies::Observation> passed;
    for (const double t : {1200.0, 600.0, 1800.0})  // out of order on purpose
        for (const char* key : {"25544", "25548"}) {
            const auto state = *scene.satellites.at(key).get_state_at_epoch_shared(at(t), CATALOGUE_FRAME);
            passed.push_back(sighting("east", state, EAST));
        }
    estimation::UCTCandidate owner;
    owner.associated_observation_ids = {passed[0].id, passed[1].id, passed[2].id};  // all of 1200 s, one of 600 s

    const auto lists = estimation::catalog_postcheck_collections(passed, {owner});
    const auto ids = [](const bodies::ObservationCollection& c) {
        std::vector<std::string> out;
        for (const auto& o : c.observations) out.push_back(o.id);
        return out;
    };
    ASSERT_EQ(lists.all.size(), 3u);
    const std::vector<std::vector<std::string>> all = {{passed[2].id, passed[3].id},
                                                       {passed[0].id, passed[1].id},
                                                       {passed[4].id, passed[5].id}};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ids(lists.all[i]), all[i]) << i;
    EXPECT_EQ(lists.all[0].epoch, at(600.0));
    ASSERT_EQ(lists.orphan.size(), 2u);
    EXPECT_EQ(ids(lists.orphan[0]), std::vector<std::string>{passed[3].id});
    EXPECT_EQ(ids(lists.orphan[1]), all[2]);
}

TEST(CatalogPostcheck, RecoveredIdByVerdict) {
    using bodies::AssociationConfidence;
    const auto association = [](const char* satellite, AssociationConfidence confidence) {
        bodies::ObservationAssociation a;
        a.satellite_id = satellite;
        a.confidence = confidence;
        return a;
    };
    const auto tag = [](const char* primary, const char* secondary) {
        return bodies::ProximityEvent{primary, secondary, at(0), at(60), 1.0, 2.0};
    };
    const auto origin = [](const char* primary, const char* secondary) {
        return bodies::CloseApproach{at(30), primary, secondary, 1.0};
    };
    struct Case {
        UCTValidity validity;
        std::vector<bodies::ObservationAssociation> associations;
        std::vector<bodies::ProximityEvent> tags;
        std::vector<bodies::CloseApproach> origins;
        std::optional<std::string> recovered;
    };
    const Case cases[] = {
        {UCTValidity::LikelyReal,
         {association("m2", AssociationConfidence::Medium), association("m1", AssociationConfidence::High),
          association("m3", AssociationConfidence::High)},
         {tag("m4", "uct")},
         {},
         "m1"},  // best confidence, the first of equals
        {UCTValidity::LikelyReal, {association("uct", AssociationConfidence::High)}, {}, {}, std::nullopt},
        {UCTValidity::LikelyReal, {}, {}, {}, std::nullopt},
        {UCTValidity::PossibleCrossTag, {}, {tag("m1", "uct"), tag("m2", "uct")}, {origin("m3", "uct")}, "m1"},
        {UCTValidity::PossibleCrossTag, {}, {tag("uct", "m2")}, {}, "m2"},
        {UCTValidity::PossibleCrossTag, {}, {}, {origin("m3", "uct")}, std::nullopt},
        {UCTValidity::PossibleManeuver, {}, {tag("m1", "uct")}, {origin("m3", "uct"), origin("m1", "uct")}, "m3"},
        {UCTValidity::Inconclusive, {association("m1", AssociationConfidence::High)}, {tag("m1", "uct")},
         {origin("m1", "uct")}, std::nullopt},
    };
    for (const Case& c : cases) {
        estimation::UCTValidityReport report{"uct", c.associations, c.tags, c.origins};
        report.validity = c.validity;
        EXPECT_EQ(estimation::recovered_satellite_id(report), c.recovered) << to_string(c.validity);
    }
}

// A candidate with stale post-check fields, checked against two ISS-like members a degree apart
// in inclination, from the given orphan sightings.
estimation::UCTCandidate postchecked(bodies::Satellite satellite, const std::vector<bodies::Observation>& orphans) {
    bodies::Constellation catalogue = iss_catalogue();
    for (const char* key : {"25545", "25546", "25547"}) (void)catalogue.remove_satellite(key);
    catalogue.cache_start = at(0);
    catalogue.cache_end = at(3600);
    estimation::UCTCandidate candidate;
    candidate.satellite = std::move(satellite);
    candidate.recovered_satellite_id = "stale";
    candidate.validity_report = estimation::UCTValidityReport{"stale"};
    const auto lists = estimation::catalog_postcheck_collections(orphans, {});
    estimation::catalog_postcheck_candidate(candidate, catalogue, lists.all, lists.orphan);
    return candidate;
}

TEST(CatalogPostcheck, ACloneOfAMemberIsACrossTagThatNamesIt) {
    bodies::Satellite clone = bodies::Satellite::from_tle(iss_tle());
    clone.id = "uct";
    const auto checked = postchecked(std::move(clone), {});
    ASSERT_TRUE(checked.validity_report);
    EXPECT_EQ(checked.validity_report->satellite_id, "uct");
    EXPECT_EQ(checked.validity_report->validity, UCTValidity::PossibleCrossTag);
    EXPECT_EQ(checked.recovered_satellite_id, "25544");
}

TEST(CatalogPostcheck, AFarCandidateSeenOverTwentyMinutesIsLikelyRealAndRecoversNothing) {
    // A polar orbit 600 km above the members' shell, never within reach of them.
    const bodies::Satellite far = cached_kepler("uct", 7378.0, 0.001, 98.0, 250.0, 0.0, 0.0, 3600.0, 60.0);
    std::vector<bodies::Observation> seen;
    for (double t = 600.0; t <= 1800.0; t += 240.0)
        seen.push_back(sighting("east", *far.get_state_at_epoch_shared(at(t), CATALOGUE_FRAME), EAST));
    const auto checked = postchecked(far, seen);
    ASSERT_TRUE(checked.validity_report);
    const auto& report = *checked.validity_report;
    EXPECT_EQ(report.validity, UCTValidity::LikelyReal);
    EXPECT_TRUE(report.possible_cross_tags.empty());
    EXPECT_TRUE(report.possible_origins.empty());
    ASSERT_EQ(report.associations.size(), seen.size());
    for (const auto& a : report.associations) EXPECT_EQ(a.satellite_id, "uct");  // its own sightings
    EXPECT_EQ(checked.recovered_satellite_id, std::nullopt);
}

TEST(CatalogPostcheck, EpochsThatCannotBeRelatedLeaveNoReport) {
    // Four sightings labelled in UT1 near the member's epoch and one in TT outside the
    // Earth-orientation table: the validity window's length has no value.
    bodies::Satellite candidate = bodies::Satellite::from_tle(iss_tle());
    candidate.id = "uct";
    std::vector<bodies::Observation> seen;
    std::vector<time::ModifiedJulianDate> epochs;
    for (const double t : {600.0, 900.0, 1200.0, 1500.0}) epochs.push_back(*at(t).to_system(time::TimeSystem::UT1));
    epochs.push_back(*at(-80 * 86400.0).to_system(time::TimeSystem::TT));
    for (const auto& epoch : epochs)
        seen.push_back(sighting("east", *candidate.get_state_at_epoch_shared(epoch, CATALOGUE_FRAME), EAST));
    ASSERT_EQ(seen.back().epoch().time_system, time::TimeSystem::TT);

    const auto lists = estimation::catalog_postcheck_collections(seen, {});
    const auto direct = estimation::get_uct_validity(iss_catalogue(), candidate, lists.all, lists.orphan);
    ASSERT_FALSE(direct);
    EXPECT_NE(direct.error().find("finals data cannot support"), std::string::npos) << direct.error();

    const auto checked = postchecked(std::move(candidate), seen);
    EXPECT_FALSE(checked.validity_report);
    EXPECT_FALSE(checked.recovered_satellite_id);
}

}  // namespace
}  // namespace tarvelo::test
