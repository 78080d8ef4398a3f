/*
 * Tests assemble_candidate_spans, which turns handed-in pair verdicts into candidate spans. It
 * compares plain chaining with contradiction splitting and checks the ambiguity margin, span ids
 * and order, the ungrouped ids, and the tally of joint-fit verification. Pool builds a fixed set
 * of tracklets, and the evidence is built before the time index because the index takes it.
 */
#include "estimation/uct/grouping/span_assembly.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/uct/grouping/grouping_evidence_build.hpp"
#include "tracklet_fixture.hpp"

namespace {

using namespace tarvelo::estimation;

// Five short arcs an hour apart, named a ... e; the verdicts are handed in, so only their fits
// and observations matter.
struct Pool {
    std::vector<Tracklet> tracklets;
    GroupingEvidence evidence;
    TimeOrderedIndex index;

    // Tracklet k is named 'a'+k and starts 3600·k s after the first.
    explicit Pool(const UCTCandidateGroupingConfig& config, std::size_t n = 5) {
        for (std::size_t k = 0; k < n; ++k) {
            auto t = Tracklet::make("S", tracklet_fixture::track(std::string(1, char('a' + k)), "S", 3600.0 * k, 30.0,
                                                                 4, 1.0 + 0.01 * k, 0.2, 1e-5, 0.0),
                                    TrackletModality::OpticalAngles);
            t.id = std::string(1, char('a' + k));
            tracklets.push_back(std::move(t));
        }
        evidence = build_grouping_evidence(tracklets, config, count_ids(tracklets), nullptr, false);
        index = build_time_ordered_index(tracklets, evidence);
    }

    // first and second in each pair are positions in tracklets. The pool's evidence.excluded is
    // passed in, so a test can change it between calls.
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

// Sorts the spans so that comparisons do not depend on the order of report.spans.
std::vector<std::vector<std::string>> members(const UCTCandidateGroupingReport& report) {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : report.spans) out.push_back(s.tracklet_ids);
    std::ranges::sort(out);
    return out;
}

constexpr auto C = PairVerdict::Compatible;
constexpr auto I = PairVerdict::Incompatible;
using Groups = std::vector<std::vector<std::string>>;

// a–b and b–c are compatible and a–c is not. Chaining joins all three through b. Splitting keeps
// the stronger link a–b, which scores 0.9, and leaves c as a single span, which scores 1.0.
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

// With a margin of 0.05, a's best partners 0.80 and 0.78 differ by only 0.02, so a is ambiguous. A
// gap of 0.10 is past the margin, and a margin of 0 leaves even an exact tie grouped.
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

// Spans are ordered by start epoch, so spans[0] stays tracklet 0 even after its id "abc" sorts
// after "b". Its id is pinned here, as is the id of the merged span once the name is set back to
// "a".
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

// With verification on, the report always carries a tally, even for no pairs. Each merge sent is
// either verified or refused, and each verified merge joins two spans, so three tracklets give 3 −
// verified spans.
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

}  // namespace
