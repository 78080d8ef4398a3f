// UCT validity: the screening distance by orbit shell, the verdict rules, the validity window,
// and a candidate graded against a catalogue from sightings of the object it copies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "../tracklets/tracklet_catalogue_fixture.hpp"
#include "estimation/uct/uct_validity_check.hpp"
#include "estimation/uct/uct_validity_report.hpp"

namespace tarvelo::test {
namespace {

using estimation::UCTObservability;
using estimation::UCTValidity;

// Each case pairs a perigee and apogee radius with its expected screening distance in km: 6700 to
// 7400 gives 5, 7000 to 42000 gives 50, a 42000 circle gives 25, and NaN bounds give 5, the same
// as the lowest case.
TEST(UCTValidity, ScreeningDistanceByShell) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double perigee, apogee, km;
    };
    for (const Case c : {Case{6700, 7400, 5}, Case{7000, 42000, 50}, Case{42000, 42000, 25}, Case{nan, nan, 5}}) {
        EXPECT_EQ(estimation::uct_screening_distance(c.perigee, c.apogee), c.km) << c.perigee << " " << c.apogee;
    }
}

// `n` associations with the given closure [km] spread evenly over `span_s` seconds.
std::vector<bodies::ObservationAssociation> associations(int n, std::optional<double> closure, double span_s) {
    std::vector<bodies::ObservationAssociation> out(n);
    for (int i = 0; i < n; ++i) {
        // Epochs are spaced so the first and last are exactly `span_s` apart, e.g. n=5 over 900 s
        // gives 0, 225, 450, 675, 900; the n>1 guard avoids dividing by zero for a single
        // association.
        out[i].residual.epoch = at(n > 1 ? span_s * i / (n - 1) : 0.0);
        // Every association carries the same closure, so their RMS equals it; a nullopt gives
        // associations with no closure at all.
        out[i].residual.cross_line_of_sight = closure;
    }
    return out;
}

TEST(UCTValidity, VerdictRules) {
    struct Case {
        int n;
        std::optional<double> closure;
        double span_s;
        std::size_t cross_tags, origins;
        UCTValidity expected;
    };
    // Each row holds association count, closure, span, cross-tag count, origin count and the
    // expected verdict; the 5.0/5.001 km and 900/899 s pairs sit just on either side of the
    // limits.
    const Case cases[] = {
        {5, 5.0, 900.0, 1, 1, UCTValidity::LikelyReal},           // RMS and span exactly at their limits
        {4, 0.1, 3600.0, 0, 0, UCTValidity::Inconclusive},        // four never suffice
        {4, 0.1, 3600.0, 0, 2, UCTValidity::PossibleManeuver},
        {5, std::nullopt, 3600.0, 1, 0, UCTValidity::PossibleCrossTag},  // no closure at all
        {5, 5.001, 3600.0, 1, 1, UCTValidity::PossibleCrossTag},  // cross-tags outrank origins
        {5, 1.0, 899.0, 0, 0, UCTValidity::Inconclusive},         // too short
    };
    for (const Case& c : cases) {
        // The verdict is an expected-style result, so an error is reported before its value is
        // compared.
        const auto verdict = estimation::uct_validity_verdict(associations(c.n, c.closure, c.span_s), c.cross_tags,
                                                              c.origins);
        ASSERT_TRUE(verdict) << verdict.error();
        EXPECT_EQ(*verdict, c.expected) << c.n << " associations over " << c.span_s << " s";
    }
}

TEST(UCTValidity, WindowIsTheLastPeriod) {
    const bodies::Satellite candidate = bodies::Satellite::from_tle(iss_tle());
    // About 5559.3 s, longer than the one-hour catalogue window used below, so that window must
    // clamp it.
    const double period = 86400.0 / 15.54147489;  // from the element set's mean motion
    bodies::Constellation uncached;
    // With an empty constellation the window is taken from the candidate alone: it ends at the TLE
    // epoch and reaches back one period.
    const auto own = estimation::uct_ephemeris_context(uncached, candidate);
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(own->end, candidate.tle->epoch);
    EXPECT_NEAR(own->end.sub(own->begin)->in_seconds(), period, 1e-3);
    EXPECT_EQ(own->screening_distance, 5.0);
    EXPECT_TRUE(own->satellite.cache_covers(own->begin, own->end));
    // The context holds its own satellite, whose ephemeris is cached, while the caller's candidate
    // stays without one.
    EXPECT_FALSE(candidate.ephemeris);  // cached on the copy only

    bodies::Constellation catalogue = iss_catalogue();
    // The catalogue's cache bounds override the one-period window, so the context starts and ends
    // exactly at them.
    catalogue.cache_start = at(0);  // a window shorter than a period
    catalogue.cache_end = at(3600);
    const auto clamped = estimation::uct_ephemeris_context(catalogue, candidate);
    ASSERT_TRUE(clamped) << clamped.error();
    EXPECT_EQ(clamped->begin, at(0));
    EXPECT_EQ(clamped->end, at(3600));

    const bodies::Satellite& member = catalogue.satellites.at("25544");
    // A satellite already in the catalogue comes back with the same ephemeris the catalogue holds
    // for it.
    const auto reused = estimation::uct_ephemeris_context(catalogue, member);
    ASSERT_TRUE(reused) << reused.error();
    EXPECT_EQ(reused->satellite.ephemeris, member.ephemeris);

    bodies::Satellite stateless;
    stateless.id = "ghost";
    // A satellite with no TLE or state cannot be propagated, so the context fails with an error
    // naming its id.
    const auto none = estimation::uct_ephemeris_context(catalogue, stateless);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "UCT satellite ghost has no valid orbit state");
}

TEST(UCTValidity, CopyOfAMemberFromTracklets) {
    const bodies::Constellation catalogue = iss_catalogue();
    bodies::Satellite candidate = bodies::Satellite::from_tle(iss_tle());
    candidate.id = "uct";
    const elements::CartesianVector observer{6378.0, 0.0, 0.0};
    const estimation::Tracklet arc = sighted_arc(catalogue, "25544", "eye", observer, 600.0, 60.0, 20);

    // The renamed ISS copy is graded against sightings of the real member, so each sighting should
    // associate to "uct" in input order.
    const auto seen = estimation::get_uct_validity_from_tracklets(catalogue, candidate, {arc}, {arc});
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(seen->satellite_id, "uct");
    EXPECT_EQ(seen->observability, UCTObservability::Confirmed);
    ASSERT_EQ(seen->associations.size(), arc.observations.size());
    for (std::size_t i = 0; i < arc.observations.size(); ++i) {
        EXPECT_EQ(seen->associations[i].observation_id, arc.observations[i].id);
        EXPECT_EQ(seen->associations[i].satellite_id, "uct");
    }

    // The cross-tags are the members that stay within 5 km of the candidate over the whole
    // window, by a brute-force scan of both element sets every 10 s.
    std::set<std::string> within;
    for (const auto& [key, member] : catalogue.satellites) {
        double widest = 0.0;
        // 361 samples every 10 s over the hour; `widest` keeps the largest separation, so one
        // distant sample excludes a member.
        for (double t = 0.0; t <= 3600.0; t += 10.0) {
            const auto a = *member.get_state_at_epoch_shared(at(t), CATALOGUE_FRAME);
            const auto b = *candidate.get_state_at_epoch_shared(at(t), CATALOGUE_FRAME);
            widest = std::max(widest, a.position.distance(b.position));
        }
        if (widest <= 5.0) within.insert(key);
    }
    std::set<std::string> tagged;
    for (const auto& e : seen->possible_cross_tags) {
        // An edge may list the candidate on either side, so the other id is kept.
        tagged.insert(e.primary_id == "uct" ? e.secondary_id : e.primary_id);
        EXPECT_LE(e.minimum_distance, 5.0);
    }
    EXPECT_EQ(tagged, within);
    // The member with the identical element set must always be tagged, since its separation stays
    // near zero.
    EXPECT_TRUE(within.contains("25544"));
    EXPECT_EQ(seen->validity, UCTValidity::LikelyReal);  // 20 noiseless sightings over 19 minutes

    // With no tracklets nothing associates, yet the cross-tags from the ephemeris scan still give
    // PossibleCrossTag, as in the no-closure row of the verdict rules.
    const auto unseen = estimation::get_uct_validity_from_tracklets(catalogue, candidate, {}, {});
    ASSERT_TRUE(unseen) << unseen.error();
    EXPECT_EQ(unseen->observability, UCTObservability::Unavailable);
    EXPECT_TRUE(unseen->associations.empty());
    EXPECT_EQ(unseen->validity, UCTValidity::PossibleCrossTag);
}

}  // namespace
}  // namespace tarvelo::test
