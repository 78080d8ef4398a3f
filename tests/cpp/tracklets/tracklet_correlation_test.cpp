/*
 * Drives estimation::resolve_exclusivity with hand-built candidate lists, and
 * estimation::get_tracklet_correlation_report with the cached five-member catalogue from the
 * fixture. The table cases pin the exclusivity rule. Candidates are taken across the whole batch
 * in ascending normalized offset, with ties going to the lower tracklet id. An object already held
 * by a different tracklet from the same sensor, with an overlapping span, moves to the later arc's
 * excluded list. The live test checks that each report's best agrees with per-arc association. The
 * cache test fixes the error text for missing, short and wrong-frame ephemeris caches.
 */
#include <gtest/gtest.h>

#include "estimation/tracklets/tracklet_correlation.hpp"
#include "estimation/tracklets/tracklet_coverage.hpp"
#include "tracklet_catalogue_fixture.hpp"

namespace {

using namespace tarvelo;
using estimation::CorrelationOutcome;
using estimation::TrackletCandidate;
using test::at;
using Ids = std::vector<std::string>;

// One tracklet's input to exclusivity: sensor and span decide which arcs can conflict, and the
// candidate offsets decide the order of resolution.
struct Arc {
    std::string id;
    std::string sensor;
    double first;  // s
    double last;   // s
    std::vector<std::pair<std::string, double>> candidates;  // satellite, normalized offset (sorted)
};

struct Expected {
    std::string best;  // empty: uncorrelated
    // Candidates kept besides best after exclusivity; excluded holds those taken from this arc by
    // an overlapping arc on the same sensor.
    Ids alternates;
    Ids excluded;
};

CorrelationOutcome outcome(const Arc& a) {
    // Candidates start empty and are appended below in the order given, which is why Arc must list
    // them already sorted by offset.
    CorrelationOutcome o{a.id, a.sensor, at(a.first), at(a.last), {}, {}};
    for (const auto& [satellite, offset] : a.candidates) {
        // Every candidate gets High confidence and an empty residual, so the offset is the only
        // score these cases vary.
        o.candidates.push_back(TrackletCandidate{{satellite, {}, bodies::AssociationConfidence::High}, offset});
    }
    return o;
}

// Spans are closed: 0-60 and 60-90 share an instant, so B loses S and, with no other candidate, is
// uncorrelated, while 0-60 and 61-90 both keep S.
TEST(TrackletCorrelationExclusivity, ResolvedInGlobalScoreOrder) {
    // In the cascade case the pairs are taken as A-S 0.1, B-S 0.2, C-S 0.3, B-T 0.4, C-U 0.5. A
    // claims S first, so B and C, which overlap A on s1, exclude S and fall through to T and U. In
    // the withheld case A's S2 at 0.3 comes after B took S2 at 0.2, so A keeps no alternate.
    // Unique ids come out sorted without repeats, and a repeated tracklet id is listed as
    // uncorrelated once.
    const struct {
        const char* name;
        std::vector<Arc> arcs;
        std::vector<Expected> expected;
        Ids unique;
        Ids uncorrelated;
    } cases[] = {
        {"one sensor, overlapping spans",
         {{"A", "s1", 0, 60, {{"S", 0.1}}}, {"B", "s1", 30, 90, {{"S", 0.2}, {"T", 0.3}}}},
         {{"S", {}, {}}, {"T", {}, {"S"}}}, {"S", "T"}, {}},
        {"two sensors keep one object",
         {{"A", "s1", 0, 60, {{"S", 0.1}}}, {"B", "s2", 30, 90, {{"S", 0.2}}}},
         {{"S", {}, {}}, {"S", {}, {}}}, {"S"}, {}},
        {"one sensor, two passes",
         {{"A", "s1", 0, 60, {{"S", 0.1}}}, {"B", "s1", 61, 90, {{"S", 0.2}}}},
         {{"S", {}, {}}, {"S", {}, {}}}, {"S"}, {}},
        {"touching spans overlap",
         {{"A", "s1", 0, 60, {{"S", 0.1}}}, {"B", "s1", 60, 90, {{"S", 0.2}}}},
         {{"S", {}, {}}, {"", {}, {"S"}}}, {"S"}, {"B"}},
        {"withheld against the resolved batch",
         {{"A", "s1", 0, 60, {{"S1", 0.1}, {"S2", 0.3}}}, {"B", "s1", 30, 90, {{"S2", 0.2}}}},
         {{"S1", {}, {"S2"}}, {"S2", {}, {}}}, {"S1", "S2"}, {}},
        {"cascade",
         {{"A", "s1", 0, 60, {{"S", 0.1}}},
          {"B", "s1", 10, 70, {{"S", 0.2}, {"T", 0.4}}},
          {"C", "s1", 20, 80, {{"S", 0.3}, {"U", 0.5}}}},
         {{"S", {}, {}}, {"T", {}, {"S"}}, {"U", {}, {"S"}}}, {"S", "T", "U"}, {}},
        {"equal offsets fall to the tracklet id",
         {{"B", "s1", 0, 60, {{"S", 0.1}, {"V", 0.6}}}, {"A", "s1", 0, 60, {{"S", 0.1}}}},
         {{"V", {}, {"S"}}, {"S", {}, {}}}, {"S", "V"}, {}},
        {"copies of one tracklet never conflict; alternates kept",
         {{"A", "s1", 0, 60, {{"S", 0.1}, {"T", 0.2}}}, {"A", "s1", 0, 60, {{"S", 0.1}, {"T", 0.2}}}},
         {{"S", {"T"}, {}}, {"S", {"T"}, {}}}, {"S"}, {}},
        {"an empty arc is uncorrelated once",
         {{"E", "s1", 0, 0, {}}, {"E", "s1", 0, 0, {}}},
         {{"", {}, {}}, {"", {}, {}}}, {}, {"E"}},
    };
    for (const auto& c : cases) {
        std::vector<CorrelationOutcome> outcomes;
        for (const auto& a : c.arcs) outcomes.push_back(outcome(a));
        // Correlations come back one per input in input order, even when resolution order differs,
        // as in the equal-offsets case where B is listed first but A resolves first.
        const auto report = estimation::resolve_exclusivity(outcomes);
        ASSERT_EQ(report.correlations.size(), c.arcs.size()) << c.name;
        for (std::size_t i = 0; i < c.arcs.size(); ++i) {
            const auto& got = report.correlations[i];
            EXPECT_EQ(got.tracklet_id, c.arcs[i].id) << c.name;
            // A missing best is compared as the empty string, the convention Expected uses for
            // uncorrelated.
            EXPECT_EQ(got.best ? got.best->satellite_id : "", c.expected[i].best) << c.name << " arc " << i;
            Ids alternates;
            for (const auto& a : got.alternates) alternates.push_back(a.satellite_id);
            EXPECT_EQ(alternates, c.expected[i].alternates) << c.name << " arc " << i;
            EXPECT_EQ(got.excluded_satellite_ids, c.expected[i].excluded) << c.name << " arc " << i;
        }
        EXPECT_EQ(report.unique_satellite_ids, c.unique) << c.name;
        EXPECT_EQ(report.uncorrelated_tracklet_ids, c.uncorrelated) << c.name;
    }
}

// B and A share s1 and one span, so A at 0.1 takes S and B falls back to T; C on s2 also takes T,
// hence T counts two arcs and B is the one displaced id.
TEST(TrackletCorrelationReport, LookUps) {
    const auto report = estimation::resolve_exclusivity(
        {outcome({"B", "s1", 0, 60, {{"S", 0.2}, {"T", 0.3}}}), outcome({"A", "s1", 0, 60, {{"S", 0.1}}}),
         outcome({"C", "s2", 0, 60, {{"T", 0.1}}})});
    EXPECT_EQ(report.arc_count("S"), 1u);
    EXPECT_EQ(report.arc_count("T"), 2u);
    EXPECT_EQ(report.arc_count("nobody"), 0u);
    EXPECT_EQ(report.displaced_tracklet_ids(), Ids{"B"});
    ASSERT_NE(report.find("A"), nullptr);
    EXPECT_EQ(report.find("A")->candidate_count(), 1u);
    EXPECT_EQ(report.find("missing"), nullptr);
}

// Arcs 0 and 1 overlap in time on s1 but watch different members, so each keeps its own best.
TEST(TrackletCorrelation, AgreesWithPerArcAssociation) {
    const auto catalogue = test::iss_catalogue();
    const elements::CartesianVector centre{0.0, 0.0, 0.0};
    std::vector<estimation::Tracklet> arcs{
        test::sighted_arc(catalogue, "25546", "s1", centre, 600.0, 10.0, 10),
        test::sighted_arc(catalogue, "25544", "s1", centre, 610.0, 10.0, 10),
        test::sighted_arc(catalogue, "25546", "s2", centre, 1200.0, 15.0, 8),
        // Pointing 3 degrees off every member: nothing passes the gates.
        test::sighted_arc(catalogue, "25548", "s2", centre, 1800.0, 10.0, 6, 0.05),
    };
    // A range-only arc defines no covered volume: every member is scored on range alone.
    auto ranged = test::sighted_arc(catalogue, "25547", "radar", centre, 900.0, 10.0, 6);
    for (std::size_t i = 0; i < ranged.observations.size(); ++i) {
        auto& e = ranged.observations[i].topocentric_state.elements;
        e.right_ascension.reset();
        e.declination.reset();
        // With the observer at the origin, range is the member's geocentric distance at each epoch
        // 900 + 10 i s.
        e.range = catalogue.satellites.at("25547").get_state_at_epoch_shared(at(900.0 + 10.0 * i), test::CATALOGUE_FRAME)
                      ->position.magnitude();
    }
    arcs.push_back(estimation::Tracklet::make("radar", ranged.observations, estimation::TrackletModality::RangeOnly));

    const auto report = estimation::get_tracklet_correlation_report(catalogue, arcs);
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->correlations.size(), arcs.size());
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        const auto& c = report->correlations[i];
        const auto direct = estimation::get_associations(arcs[i], catalogue);
        SCOPED_TRACE(i);
        // A best exists exactly when per-arc association finds any candidate; or_else maps an
        // absent angular residual, as on the range-only arc, to zero on both sides.
        ASSERT_EQ(c.best.has_value(), !direct.empty());
        if (!direct.empty()) {
            EXPECT_EQ(c.best->satellite_id, direct.front().satellite_id);
            EXPECT_EQ(c.best->confidence, direct.front().confidence);
            EXPECT_NEAR(*c.best->residual.angular_position.or_else([] { return std::optional(0.0); }),
                        *direct.front().residual.angular_position.or_else([] { return std::optional(0.0); }), 1e-7);
            // Exclusivity moves candidates out of the arc, never out of the gate.
            EXPECT_EQ(c.candidate_count() + c.excluded_satellite_ids.size(), direct.size());
        }
    }
    // The covered lists read from the caches agree with the report of each member by itself.
    for (std::size_t i = 0; i < 4; ++i) {
        // Only the four optical arcs are checked; keys are visited in sorted_keys order, so the
        // report's covered list must follow that order.
        Ids covered;
        for (const auto& key : catalogue.sorted_keys()) {
            if (estimation::get_coverage_report(arcs[i], catalogue.satellites.at(key))->covered) covered.push_back(key);
        }
        EXPECT_EQ(report->correlations[i].covered_satellite_ids, covered) << i;
    }
    EXPECT_EQ(report->correlations[0].best->satellite_id, "25546");
    EXPECT_EQ(report->correlations[1].best->satellite_id, "25544");
    EXPECT_EQ(report->correlations[2].best->satellite_id, "25546");
    EXPECT_TRUE(report->correlations[0].covered_satellite_ids.size() >= 1);
    // binary_search relies on the covered list being sorted.
    EXPECT_TRUE(std::ranges::binary_search(report->correlations[0].covered_satellite_ids, "25546"));
    EXPECT_EQ(report->uncorrelated_tracklet_ids, Ids{arcs[3].id});
    EXPECT_TRUE(report->correlations[4].covered_satellite_ids.empty());
    // The radar arc covers nothing yet still correlates, to the member whose distances it carries.
    EXPECT_EQ(report->correlations[4].best->satellite_id, "25547");
}

// Cache errors count the failing members and quote the span of the whole batch, from its earliest
// to its latest observation.
TEST(TrackletCorrelation, CacheChecks) {
    const auto cached = test::iss_catalogue();
    bodies::Constellation bare;
    bare.add_satellite("25544", bodies::Satellite::from_tle(test::iss_tle()));
    const elements::CartesianVector centre{0.0, 0.0, 0.0};
    // With no arcs there is no range to check, so even the uncached constellation succeeds.
    EXPECT_TRUE(estimation::get_tracklet_correlation_report(bare, {})->correlations.empty());

    const auto arc = test::sighted_arc(cached, "25544", "s1", centre, 600.0, 10.0, 4);
    // Four sightings 10 s apart from 600 s give the range 600 to 630 s, and the single uncached
    // member is counted.
    EXPECT_EQ(estimation::get_tracklet_correlation_report(bare, {arc}).error(),
              "1 satellites missing valid ephemeris cache bounds for association range " + at(600).to_iso() + " to " +
                  at(630).to_iso());
    // A cache that ends before the batch's last observation fails the whole call.
    const auto late = test::sighted_arc(cached, "25544", "s1", centre, 3580.0, 10.0, 4);
    // Joined with the 600-630 arc, the range becomes 600 to 3610 s, past every member's 3600 s
    // cache end, so all five fail.
    EXPECT_EQ(estimation::get_tracklet_correlation_report(cached, {arc, late}).error(),
              "5 satellites missing valid ephemeris cache bounds for association range " + at(600).to_iso() + " to " +
                  at(3610).to_iso());

    // A cache in another frame is refused before its extent is looked at.
    bodies::Constellation inertial;
    auto j2000 = bodies::Satellite::from_tle(test::iss_tle());
    ASSERT_TRUE(j2000.cache_ephemeris(at(0), at(3600), time::TimeSpan::from_seconds(60.0), frames::ReferenceFrame::J2000));
    inertial.add_satellite("25544", std::move(j2000));
    EXPECT_EQ(estimation::get_tracklet_correlation_report(inertial, {arc}).error(),
              "constellation ephemeris cache is not in TEME; association requires TEME states (re-cache with "
              "ReferenceFrame::TEME over " + at(600).to_iso() + " to " + at(630).to_iso() + ")");

    // Arcs without observations skip the check and come back uncorrelated.
    const auto empty = estimation::Tracklet::make("s1", {}, estimation::TrackletModality::OpticalAngles);
    // The empty arc has no epochs to check, so the uncached member raises no error.
    const auto report = estimation::get_tracklet_correlation_report(bare, {empty});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->uncorrelated_tracklet_ids, Ids{empty.id});
}

}  // namespace
