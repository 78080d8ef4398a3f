/*
 * Tests the validation of candidate-grouping settings and the records grouping produces. make
 * returns either a config or the message for the first bad setting, checking the scorer, then the
 * assembly, then the margin. with_blocking and make both refuse a blocking scope narrower than the
 * scorer's declared gates, and leave the original config alone. Also covered are the named
 * profiles, UCTLeftoverRecovery::make, the FNV-1a span ids, the verification tally, and the
 * report's tracklet accounting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "estimation/uct/grouping/uct_candidate_grouping_config.hpp"
#include "estimation/uct/grouping/uct_candidate_grouping_report.hpp"

namespace tarvelo {
namespace {

using namespace estimation;
using time::TimeSpan;

// A quiet NaN, so that the "must be finite" checks see a non-finite input.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const TimeSpan HALF_HOUR = TimeSpan::from_seconds(1800.0);

// Turns success into the word "accepted", so that good and bad cases compare against one string
// column.
std::string error_of(const std::expected<UCTCandidateGroupingConfig, std::string>& made) {
    return made ? std::string("accepted") : made.error();
}

TEST(UCTGroupingConfig, SettingsAreCheckedInArgumentOrder) {
    const UCTSpanAssembly split{AssembleContradictionSplit{}};
    const UCTPairScoring mahalanobis{ScoreParticleMahalanobis{16.0}};
    struct Case {
        UCTPairScoring scoring;
        UCTSpanAssembly assembly;
        double margin;
        std::string expected;
    };
    // Several cases hold more than one bad field, but only the first failing check is reported.
    // The first case has a zero residual and a negative rate, and only the residual is named. The
    // second has a zero max_gap and a negative tolerance, and only max_gap is named.
    const std::vector<Case> cases = {
        {{ScoreMeasurementSpace{0.0, -1.0, HALF_HOUR, HALF_HOUR}}, split, 0.05,
         "max_angular_residual must be finite and positive; got 0"},
        {{ScoreMeasurementSpace{0.003, 2.5e-5, TimeSpan{}, TimeSpan::from_seconds(-1)}}, split, 0.05,
         "max_gap must be finite and positive; got 0"},
        {{ScoreMeasurementSpace{0.003, 2.5e-5, HALF_HOUR, TimeSpan::from_seconds(-1.5)}}, split, 0.05,
         "cross_night_tolerance must be finite and non-negative; got -1.5"},
        {{ScoreElementRangeOverlap{1.0, 0.01, NaN, 0.5}}, split, 0.05,
         "inclination_tolerance must be finite and non-negative; got NaN"},
        {{ScoreElementRangeOverlap{1.0, 0.01, 0.1, 1.5}}, split, 0.05,
         "min_overlap_fraction must be finite and in 0..=1; got 1.5"},
        {{ScoreBoundaryValueIOD{0.1, 0}}, split, 0.05, "max_pairs must be at least 1"},
        {{ScoreWeightedParticleMahalanobis{INFINITY}}, split, 0.05, "gate_chi2 must be finite and positive; got inf"},
        {{ScoreGMM{0, -1.0}}, split, 0.05, "n_components must be at least 1"},
        {{ScoreJointFitChiSquared{9.0, 0}}, split, 0.05, "max_pairs must be at least 1"},
        {{ScoreMeasurementThenParticle{{0.003, 2.5e-5, HALF_HOUR, HALF_HOUR}, 0.0}}, split, 0.05,
         "gate_chi2 must be finite and positive; got 0"},
        // The scorer is checked before the assembly, the assembly before the margin.
        {{ScoreParticleMahalanobis{-1.0}}, {AssembleFitCheckSplit{0.0}}, -1.0,
         "gate_chi2 must be finite and positive; got -1"},
        {mahalanobis, {AssembleFitCheckSplit{NaN}}, -1.0, "k_sigma must be finite and positive; got NaN"},
        {mahalanobis, {AssembleJointFitVerify{100.0, 0}}, 0.05, "max_pairs must be at least 1"},
        {mahalanobis, {AssembleTimeOrderedVerify{TimeSpan{}, 0, 1.0, 1}}, 0.05,
         "score_decay must be finite and positive; got 0 s"},
        {mahalanobis, {AssembleTimeOrderedVerify{HALF_HOUR, 0, 1.0, 1}}, 0.05,
         "max_same_sensor_degree must be at least 1"},
        {mahalanobis, split, -0.25, "ambiguity_score_margin must be finite and non-negative; got -0.25"},
        {mahalanobis, split, 0.0, "accepted"},
    };
    // The expected message is streamed as the failure label, so a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(UCTCandidateGroupingConfig::make(c.scoring, c.assembly, c.margin)), c.expected)
            << c.expected;
}

TEST(UCTGroupingConfig, ScopeMustCoverTheScorersGates) {
    // Builds a sky-rate-time blocking from a gap, a cross-night tolerance and an angular slack,
    // each in seconds or radians. It dereferences the std::expected, so every argument set used
    // must be valid.
    const auto sky = [](double gap, double tolerance, double slack) {
        return *UCTPairBlocking::sky_rate_time(TimeSpan::from_seconds(gap), TimeSpan::from_seconds(tolerance), 2.0,
                                               slack, 20000.0);
    };
    const auto measurement = UCTCandidateGroupingConfig::measurement_first();
    // A composite scope whose sky-rate-time stage has a 1200 s gap, shorter than the scorer's 1800
    // s, so it is refused like the plain sky scope.
    const UCTPairBlocking pole{BlockSkyRateTimeOrOrbitPole{BlockSkyRateTime{2.0, 0.003, 20000.0, TimeSpan::from_seconds(1200.0), HALF_HOUR}}};
    struct Case {
        UCTCandidateGroupingConfig config;
        UCTPairBlocking scope;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {measurement, UCTPairBlocking{BlockSkyRateTime{}}, "accepted"},  // equal windows are enough
        {measurement, sky(1200, 1800, 0.003),
         "blocking max_gap 1200 s is narrower than the MeasurementSpace scorer's continuation gap 1800 s; the pairs "
         "between them would be withheld as cannot-judge"},
        {measurement, sky(1800, 0, 0.003),
         "blocking cross_night_tolerance 0 s is narrower than the MeasurementSpace scorer's 1800 s; the folded pairs "
         "between them would be withheld as cannot-judge"},
        {measurement, sky(7200, 7200, 0.001),
         "blocking angular_slack 0.001 rad is narrower than the MeasurementSpace scorer's model-error floor 0.003 "
         "rad; pairs inside the scorer's own floor would be withheld as cannot-judge"},
        // Several narrower windows: only the continuation gap is reported; the pole stage's short gap counts.
        {measurement, sky(1200, 0, 0.0),
         "blocking max_gap 1200 s is narrower than the MeasurementSpace scorer's continuation gap 1800 s; the pairs "
         "between them would be withheld as cannot-judge"},
        {measurement, pole,
         "blocking max_gap 1200 s is narrower than the MeasurementSpace scorer's continuation gap 1800 s; the pairs "
         "between them would be withheld as cannot-judge"},
        {*UCTCandidateGroupingConfig::make(
             UCTPairScoring{ScoreMeasurementThenParticle{{0.003, 2.5e-5, HALF_HOUR, HALF_HOUR}, 16.0}},
             UCTSpanAssembly{}),
         sky(1200, 1800, 0.003),
         "blocking max_gap 1200 s is narrower than the MeasurementThenParticle scorer's continuation gap 1800 s; the "
         "pairs between them would be withheld as cannot-judge"},
        {UCTCandidateGroupingConfig::default_profile(), sky(1, 0, 0.0), "accepted"},  // declares no gate
        {measurement, UCTPairBlocking{BlockSameSensor{}}, "accepted"},
        {measurement, UCTPairBlocking{BlockNone{}}, "accepted"},
    };
    // Each scope is tried twice, through with_blocking and through make, and both routes must give
    // the same message.
    for (const auto& c : cases) {
        const auto scoped = c.config.with_blocking(c.scope);
        EXPECT_EQ(error_of(scoped), c.expected);
        if (scoped) {
            EXPECT_EQ(scoped->blocking(), c.scope);
        }
        // with_blocking returns a new config; the source keeps its default blocking even when the
        // new scope is accepted.
        EXPECT_EQ(c.config.blocking(), UCTPairBlocking{});  // the original is unchanged either way
        // The constructor installs a scope through the same check.
        EXPECT_EQ(error_of(UCTCandidateGroupingConfig::make(c.config.pair_scoring(), c.config.assembly(), 0.05,
                                                            std::nullopt, std::nullopt, std::nullopt, c.scope)),
                  c.expected);
    }
}

TEST(UCTGroupingConfig, NamedProfilesAndRecovery) {
    const auto accuracy = UCTCandidateGroupingConfig::accuracy_first();
    // to_string names the scorer and the assembly by kind and prints the margin, but shows no
    // numeric settings.
    EXPECT_EQ(to_string(accuracy), "UCTCandidateGroupingConfig(pair_scoring='WeightedParticleMahalanobis', "
                                   "assembly='JointFitVerify', ambiguity_score_margin=0.05)");
    ASSERT_TRUE(accuracy.leftover_recovery());
    EXPECT_EQ(accuracy.leftover_recovery()->max_extrapolation.in_seconds(), 28800.0);
    EXPECT_EQ(accuracy.assembly(), (UCTSpanAssembly{AssembleJointFitVerify{100.0, 12}}));
    EXPECT_FALSE(UCTCandidateGroupingConfig::default_profile().leftover_recovery());
    EXPECT_EQ(UCTCandidateGroupingConfig::default_profile().pair_scoring(), UCTPairScoring{});
    EXPECT_EQ(UCTCandidateGroupingConfig::measurement_first().assembly(),
              (UCTSpanAssembly{AssembleFitCheckSplit{5.0}}));
    // When only the scorer and the assembly are given, the bounds and sampling take their
    // defaults, for example an apogee limit of 50000.
    const auto defaults = *UCTCandidateGroupingConfig::make(UCTPairScoring{}, UCTSpanAssembly{});
    EXPECT_EQ(defaults.ar_bounds().apogee_altitude_max, 50000.0);
    EXPECT_EQ(defaults.ar_sampling(), AdmissibleRegionSampling{});

    // The fields are checked in argument order: extrapolation, then gate, then max_pairs.
    EXPECT_EQ(UCTLeftoverRecovery::make(TimeSpan::from_seconds(-1.0), 0.0, 0).error(),
              "max_extrapolation must be finite and non-negative; got -1 s");
    EXPECT_EQ(UCTLeftoverRecovery::make(TimeSpan{}, NaN, 0).error(), "gate_chi2 must be finite and positive; got NaN");
    EXPECT_EQ(UCTLeftoverRecovery::make(TimeSpan{}, 25.0, 0).error(), "max_pairs must be at least 1");
    EXPECT_TRUE(UCTLeftoverRecovery::make(TimeSpan{}, 25.0, 1));
}

TEST(UCTGroupingRecords, SpanIdTallyAndAccounting) {
    // Known answers from an independent FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
    EXPECT_EQ(candidate_span_id({}), "uct-cbf29ce484222325");
    EXPECT_EQ(candidate_span_id({"a"}), "uct-087a4707b528b71d");
    EXPECT_EQ(candidate_span_id({"0011223344556677", "8899aabbccddeeff"}), "uct-52d128407141aea7");

    UCTVerificationTally tally;
    EXPECT_TRUE(tally.empty());
    // With nothing refused there is no fraction to report, and the result is empty rather than
    // 0/0.
    EXPECT_FALSE(tally.evidence_starved_fraction());
    tally.verified = 4;
    // Verified merges do not count as refusals, so with only these the fraction stays absent.
    EXPECT_FALSE(tally.evidence_starved_fraction());  // verified merges are no refusals
    tally.empty_region = 1;
    tally.unverifiable = 2;
    tally.contradicted = 1;
    EXPECT_EQ(tally.refused(), 4U);
    // The refusals are 1 + 2 + 1 = 4. The 0.75 fits the empty-region and unverifiable outcomes, 1
    // + 2 = 3, over those 4.
    EXPECT_DOUBLE_EQ(*tally.evidence_starved_fraction(), 0.75);

    UCTCandidateGroupingReport report;
    report.spans.push_back({"uct-x", {"a", "b"}, 1.0, {}, {}});
    report.spans.push_back({"uct-y", {"c"}, 1.0, {}, {}});
    report.ungrouped_tracklet_ids = {"d", "d"};
    // The spans hold 2 + 1 tracklets, and the duplicated "d" adds 2 more, giving 5: the count does
    // not remove repeats.
    EXPECT_EQ(report.accounted_tracklet_count(), 5U);
}

}  // namespace
}  // namespace tarvelo
