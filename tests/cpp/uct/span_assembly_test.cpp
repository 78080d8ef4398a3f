#include "estimation/uct/grouping/span_assembly.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../filters/filter_fixture.hpp"
#include "../satellite/satellite_fixture.hpp"
#include "../tracklets/tracklet_fixture.hpp"
#include "bodies/sensor_network/synthetic_corpus.hpp"
#include "corpus_fixture.hpp"
#include "estimation/uct/grouping/grouping_evidence_build.hpp"
#include "estimation/uct/grouping/pair_list_scoring.hpp"
#include "parallel/long_call.hpp"

namespace {

using namespace tarvelo::estimation;

// Five short arcs an hour apart, named a ... e; the verdicts are handed in, so only their fits
// and observations matter.
struct Pool {
    std::vector<Tracklet> tracklets;
    GroupingEvidence evidence;
    TimeOrderedIndex index;

    explicit Pool(const UCTCandidateGroupingConfig& config, std::size_t n = 5) {
        std::vector<std::vector<tarvelo::bodies::Observation>> arcs;
        for (std::size_t k = 0; k < n; ++k)
            arcs.push_back(tracklet_fixture::track(std::string(1, char('a' + k)), "S", 3600.0 * k, 30.0, 4,
                                                   1.0 + 0.01 * k, 0.2, 1e-5, 0.0));
        *this = Pool(config, arcs);
    }

    // One tracklet per arc, named a, b, ... in order.
    Pool(const UCTCandidateGroupingConfig& config, const std::vector<std::vector<tarvelo::bodies::Observation>>& arcs) {
        for (std::size_t k = 0; k < arcs.size(); ++k) {
            auto t = Tracklet::make(arcs[k].front().sensor.id, arcs[k], TrackletModality::OpticalAngles);
            t.id = std::string(1, char('a' + k));
            tracklets.push_back(std::move(t));
        }
        evidence = build_grouping_evidence(tracklets, config, count_ids(tracklets), nullptr, false);
        index = build_time_ordered_index(tracklets, evidence);
    }

    UCTCandidateGroupingReport assemble(const UCTCandidateGroupingConfig& config, std::vector<ScoredPair> pairs) {
        ScoredPairs scored;
        for (const auto& p : pairs) scored.add(p.verdict, p.score, p.first, p.second);
        return assemble_candidate_spans(tracklets, evidence, std::move(scored), evidence.excluded, index, config,
                                        {GroupingClock::now(), {}, {}});
    }
};

UCTCandidateGroupingConfig config_with(UCTSpanAssembly assembly, double margin) {
    return *UCTCandidateGroupingConfig::make(UCTPairScoring{ScoreParticleMahalanobis{16.0}}, assembly, margin);
}

std::vector<std::vector<std::string>> members(const UCTCandidateGroupingReport& report) {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : report.spans) out.push_back(s.tracklet_ids);
    std::ranges::sort(out);
    return out;
}

constexpr auto C = PairVerdict::Compatible;
constexpr auto I = PairVerdict::Incompatible;
using Groups = std::vector<std::vector<std::string>>;

TEST(SpanAssembly, ChainingIgnoresContradictionsThatSplittingRefuses) {
    const std::vector<ScoredPair> pairs{{C, 0.9, 0, 1}, {C, 0.8, 1, 2}, {I, 0.0, 0, 2}};
    const auto chaining = config_with(UCTSpanAssembly{AssembleChaining{}}, 0.0);
    Pool pool(chaining, 3);
    EXPECT_EQ(members(pool.assemble(chaining, pairs)), (Groups{{"a", "b", "c"}}));
    const auto split = config_with(UCTSpanAssembly{AssembleContradictionSplit{}}, 0.0);
    const auto report = pool.assemble(split, pairs);
    EXPECT_EQ(members(report), (Groups{{"a", "b"}, {"c"}}));
    EXPECT_FALSE(report.verification);
    for (const auto& s : report.spans)
        if (s.tracklet_ids.size() == 2) EXPECT_DOUBLE_EQ(s.score, 0.9);
        else EXPECT_DOUBLE_EQ(s.score, 1.0);
}

TEST(SpanAssembly, AmbiguityMargin) {
    const auto config = config_with(UCTSpanAssembly{AssembleContradictionSplit{}}, 0.05);
    Pool pool(config, 3);
    // a's two best partners 0.80 and 0.78: a is left out unless b and c are compatible themselves.
    EXPECT_EQ(pool.assemble(config, {{C, 0.80, 0, 1}, {C, 0.78, 0, 2}}).ungrouped_tracklet_ids,
              (std::vector<std::string>{"a"}));
    EXPECT_TRUE(pool.assemble(config, {{C, 0.80, 0, 1}, {C, 0.78, 0, 2}, {C, 0.5, 1, 2}}).ungrouped_tracklet_ids.empty());
    EXPECT_EQ(members(pool.assemble(config, {{C, 0.80, 0, 1}, {C, 0.70, 0, 2}})), (Groups{{"a", "b", "c"}}));
    const auto no_margin = config_with(UCTSpanAssembly{AssembleContradictionSplit{}}, 0.0);
    EXPECT_TRUE(pool.assemble(no_margin, {{C, 0.80, 0, 1}, {C, 0.80, 0, 2}}).ungrouped_tracklet_ids.empty());
}

TEST(SpanAssembly, IdsAccountingAndOrder) {
    const auto config = config_with(UCTSpanAssembly{AssembleContradictionSplit{}}, 0.0);
    Pool pool(config, 2);
    pool.tracklets[0].id = "abc";
    const auto singles = pool.assemble(config, {});
    ASSERT_EQ(singles.spans.size(), 2u);
    EXPECT_EQ(singles.spans[0].id, "uct-b63a1b308d38cbaa");  // ordered by start epoch
    EXPECT_EQ(singles.cannot_judge_pair_count, 0u);
    pool.tracklets[0].id = "a";
    EXPECT_EQ(pool.assemble(config, {{C, 0.9, 0, 1}}).spans.at(0).id, "uct-b4910a308bcf6ecc");
    // Every tracklet excluded: no spans, every id ungrouped.
    pool.evidence.excluded = {0, 1};
    const auto none = pool.assemble(config, {});
    EXPECT_TRUE(none.spans.empty());
    EXPECT_EQ(none.ungrouped_tracklet_ids, (std::vector<std::string>{"a", "b"}));
}

TEST(SpanAssembly, VerifyingAssemblyTalliesEveryMergeItSends) {
    const auto verify = config_with(UCTSpanAssembly{AssembleJointFitVerify{100.0, 4}}, 0.0);
    Pool pool(verify, 3);
    const auto empty = pool.assemble(verify, {});
    ASSERT_TRUE(empty.verification);
    EXPECT_TRUE(empty.verification->empty());
    // Clouds of arcs without an observer velocity or range give no verified union: each merge sent
    // is refused and tallied once.
    const auto report = pool.assemble(verify, {{C, 0.9, 0, 1}, {C, 0.8, 1, 2}});
    ASSERT_TRUE(report.verification);
    EXPECT_EQ(report.verification->verified + report.verification->refused(), 2u);
    EXPECT_EQ(report.spans.size(), 3u - report.verification->verified);
}

// Pair scoring polls the long call it serves at every pair: a cancelled call stops a serial
// scoring loop, which has no work items of the pool to stop between.
TEST(SpanAssembly, PairScoringStopsInACancelledLongCall) {
    const auto config = config_with(UCTSpanAssembly{AssembleContradictionSplit{}}, 0.0);
    Pool pool(config, 4);
    const std::vector<std::pair<std::size_t, std::size_t>> pairs{{0, 1}, {1, 2}, {2, 3}};
    const auto scored = score_pair_list(pairs, pool.tracklets, pool.evidence, config);
    EXPECT_EQ(scored.compatible + scored.incompatible + scored.cannot_judge, pairs.size());
    tarvelo::parallel::LongCall call("grouping");
    call.cancel();
    const tarvelo::parallel::LongCallScope serving(&call);
    EXPECT_THROW((void)score_pair_list(pairs, pool.tracklets, pool.evidence, config), tarvelo::parallel::Cancelled);
    EXPECT_THROW((void)score_candidate_pairs(pool.evidence, pool.tracklets, config, pool.index.order),
                 tarvelo::parallel::Cancelled);
}

// Three slow arcs on one uniform track in right ascension and a fourth 200 arcseconds off it, an
// hour apart, chained by compatible verdicts. FitCheckSplit refuses the last union by the fitted
// motion where ContradictionSplit, without a contradiction, merges everything; a gate too wide to
// refuse anything gives ContradictionSplit's spans.
TEST(SpanAssembly, FitCheckSplitRefusesUnionsTheFittedMotionContradicts) {
    std::vector<std::vector<tarvelo::bodies::Observation>> arcs;
    for (int k = 0; k < 4; ++k) {
        const double t0 = 3600.0 * k, off = k == 3 ? 1e-3 : 0.0;
        arcs.push_back(tracklet_fixture::track(std::string(1, char('a' + k)), "S", t0, 30.0, 4,
                                               1.0 + 1e-7 * t0 + off, 0.2, 1e-7, 0.0));
    }
    const std::vector<ScoredPair> pairs{{C, 0.95, 0, 1}, {C, 0.9, 1, 2}, {C, 0.8, 2, 3}};
    struct Case {
        const char* name;
        UCTSpanAssembly assembly;
        Groups expected;
    } cases[] = {
        {"fit check at 5 sigma", UCTSpanAssembly{AssembleFitCheckSplit{5.0}}, {{"a", "b", "c"}, {"d"}}},
        {"fit check at 1e9 sigma", UCTSpanAssembly{AssembleFitCheckSplit{1e9}}, {{"a", "b", "c", "d"}}},
        {"contradictions only", UCTSpanAssembly{AssembleContradictionSplit{}}, {{"a", "b", "c", "d"}}},
    };
    for (const auto& c : cases) {
        const auto config = config_with(c.assembly, 0.0);
        Pool pool(config, arcs);
        const auto report = pool.assemble(config, pairs);
        EXPECT_EQ(members(report), c.expected) << c.name;
        EXPECT_TRUE(report.ungrouped_tracklet_ids.empty()) << c.name;
        EXPECT_FALSE(report.verification) << c.name;
    }
}

// Three arcs of one GEO object from one site, an hour apart, whose merges verify by a joint orbit
// fit. TimeOrderedVerify lets a tracklet take one same-sensor merge towards later tracklets and
// one towards earlier ones (max_same_sensor_degree 1): a chain a-b-c forms, a star a-b, a-c stops
// at a-c before verification. Its decay makes the near pair a-b outrank a stronger but distant
// a-c, where JointFitVerify takes a-c first and b-c's contradiction then keeps b out.
TEST(SpanAssembly, TimeOrderedVerifyBoundsSameSensorDegreeAndDecaysDistantEdges) {
    tarvelo::test::use_corpus_data_dir();
    const auto corpus_config = tarvelo::bodies::SyntheticCorpusConfig::make(
        {{1, tarvelo::elements::OrbitRegime::GEO}}, tarvelo::test::T0, tarvelo::time::TimeSpan::from_seconds(10800.0),
        tarvelo::time::TimeSpan::from_seconds(60.0), 5);
    const std::vector<tarvelo::bodies::GroundStation> stations{tarvelo::test::corpus_station("socorro", 33.8, -106.7),
                                                               tarvelo::test::corpus_station("maui", 20.7, -156.3),
                                                               tarvelo::test::corpus_station("diego", -7.3, 72.4)};
    const auto corpus = tarvelo::bodies::SyntheticCorpus::generate(corpus_config, stations);
    ASSERT_TRUE(corpus) << corpus.error();
    std::map<std::string, std::vector<tarvelo::bodies::Observation>> by_sensor;
    for (const auto& o : corpus->observations) by_sensor[o.sensor.id].push_back(o);
    const auto& seen = std::ranges::max_element(by_sensor, {}, [](const auto& e) { return e.second.size(); })->second;
    ASSERT_GE(seen.size(), 126u);
    std::vector<std::vector<tarvelo::bodies::Observation>> arcs;
    for (const std::size_t first : {0, 60, 120}) arcs.emplace_back(seen.begin() + first, seen.begin() + first + 5);

    const auto ordered = [](double decay_s, std::uint64_t degree) {
        return UCTSpanAssembly{AssembleTimeOrderedVerify{tarvelo::time::TimeSpan::from_seconds(decay_s), degree,
                                                         100.0, 12}};
    };
    struct Case {
        const char* name;
        UCTSpanAssembly assembly;
        std::vector<ScoredPair> pairs;
        Groups expected;
        std::uint64_t verifications;
    } cases[] = {
        {"a chain within degree 1", ordered(1e9, 1), {{C, 0.9, 0, 1}, {C, 0.8, 1, 2}}, {{"a", "b", "c"}}, 2},
        {"a star beyond degree 1", ordered(1e9, 1), {{C, 0.9, 0, 1}, {C, 0.8, 0, 2}}, {{"a", "b"}, {"c"}}, 1},
        {"a star within degree 2", ordered(1e9, 2), {{C, 0.9, 0, 1}, {C, 0.8, 0, 2}}, {{"a", "b", "c"}}, 2},
        {"decay puts the near edge first", ordered(600.0, 2), {{C, 0.5, 0, 1}, {C, 0.9, 0, 2}, {I, 0.0, 1, 2}},
         {{"a", "b"}, {"c"}}, 1},
        {"without decay the strong edge is first", UCTSpanAssembly{AssembleJointFitVerify{100.0, 12}},
         {{C, 0.5, 0, 1}, {C, 0.9, 0, 2}, {I, 0.0, 1, 2}}, {{"a", "c"}, {"b"}}, 1},
    };
    for (const auto& c : cases) {
        const auto config = config_with(c.assembly, 0.0);
        Pool pool(config, arcs);
        const auto report = pool.assemble(config, c.pairs);
        EXPECT_EQ(members(report), c.expected) << c.name;
        ASSERT_TRUE(report.verification) << c.name;
        EXPECT_EQ(report.verification->verified, report.verification->verified + report.verification->refused())
            << c.name;
        EXPECT_EQ(report.verification->verified, c.verifications) << c.name;
    }
}

// A crowded GEO slot: two tracklets of one object from one site and one of its neighbour, 0.02 deg
// ahead in mean anomaly, from another. The joint fit of all three lies within the gate, yet the
// neighbour's tracklet does not fit the orbit of the other two: the verified assembly refuses it.
// With no neighbour (the third tracklet of the same object) the three merge.
TEST(SpanAssembly, JointFitVerifyRefusesATrackletOfAnotherObject) {
    tarvelo::test::use_corpus_data_dir();  // the joint fits fly the full force model
    const auto verify = config_with(UCTSpanAssembly{AssembleJointFitVerify{100.0, 12}}, 0.0);
    for (const double dm : {0.02, 0.0}) {
        SCOPED_TRACE(dm);
        const auto first = tarvelo::test::kepler_state(42164.0, 2e-4, 0.05, 80.0, 10.0, tarvelo::test::T0);
        const auto second = tarvelo::test::kepler_state(42164.0, 2e-4, 0.05, 80.0, 10.0 + dm, tarvelo::test::T0);
        const double slot = std::atan2(first.position.y, first.position.x);
        const auto a = tarvelo::test::numerical_satellite("truth", first);
        const auto b = tarvelo::test::numerical_satellite("truth", second);
        std::mt19937_64 rng(61);
        std::vector<std::vector<tarvelo::bodies::Observation>> arcs = {
            tarvelo::test::angles_tracklet(a, "east", slot + 0.3, 0.0, 4, rng),
            tarvelo::test::angles_tracklet(a, "east", slot + 0.3, 3600.0, 4, rng),
            tarvelo::test::angles_tracklet(b, "west", slot - 0.4, 10800.0, 4, rng)};
        Pool pool(verify, arcs);
        const auto report = pool.assemble(verify, {{C, 0.9, 0, 1}, {C, 0.8, 1, 2}});
        ASSERT_TRUE(report.verification);
        const Groups expected = dm == 0.0 ? Groups{{"a", "b", "c"}} : Groups{{"a", "b"}, {"c"}};
        EXPECT_EQ(members(report), expected);
    }
}

}  // namespace
