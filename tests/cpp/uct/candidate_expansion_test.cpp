#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../satellite/satellite_fixture.hpp"
#include "bodies/sensor_network/synthetic_corpus.hpp"
#include "corpus_fixture.hpp"
#include "estimation/uct/expansion/ar_respawn.hpp"
#include "estimation/uct/expansion/candidate_expansion.hpp"
#include "estimation/uct/expansion/claim_reconciliation.hpp"
#include "estimation/uct/expansion/expansion_stage.hpp"

namespace {

using namespace tarvelo;
using bodies::Observation;
using Ids = std::vector<std::string>;

// The fields expansion works on, with one it must carry along untouched.
struct UCTCandidate {
    bodies::Satellite satellite;
    Ids associated_observation_ids;
    Ids excluded_observation_ids;
    double post_fit_chi_squared = 0.0;
    std::optional<std::string> recovered_satellite_id = "carried";
};

// Two LEO objects seen from the geocentre every two minutes (angles, range and range rate, noise
// free), each labelled by its object: "A3" is object A's fourth observation.
struct Objects : ::testing::Test {
    static elements::CartesianState state(char object, double t) {
        return object == 'A' ? test::kepler_state(7000.0, 0.001, 51.6, 40.0, 10.0, test::at(t))
                             : test::kepler_state(7200.0, 0.002, 98.0, 120.0, 200.0, test::at(t));
    }
    static Observation seen(char object, int k) {
        bodies::Sensor sensor = bodies::Sensor::make(1e-5);
        sensor.id = "geocentre";
        sensor.range_noise = 0.05;
        sensor.range_rate_noise = 1e-4;
        auto o = *Observation::synthetic_from_relative_state(sensor, state(object, 120.0 * k));
        o.id = std::string(1, object) + std::to_string(k);
        o.light_time_correction = false;
        return o;
    }
    static std::vector<Observation> seen_all(char object, int from, int to) {
        std::vector<Observation> out;
        for (int k = from; k < to; ++k) out.push_back(seen(object, k));
        return out;
    }
    // A candidate fitted on object's first four observations: its true orbit.
    static UCTCandidate candidate(char object) {
        UCTCandidate c;
        c.satellite = test::numerical_satellite(std::string("candidate ") + object, state(object, 0.0));
        for (int k = 0; k < 4; ++k) c.associated_observation_ids.push_back(std::string(1, object) + std::to_string(k));
        return c;
    }
    static Ids ids_of(const std::vector<Observation>& obs) {
        Ids out;
        for (const auto& o : obs) out.push_back(o.id);
        return out;
    }
};

TEST_F(Objects, CandidateAbsorbsItsOwnObjectOnly) {
    auto own = seen_all('A', 0, 4);
    const auto pool = [] {
        auto p = seen_all('A', 4, 9);
        const auto b = seen_all('B', 0, 9);
        p.insert(p.begin() + 2, b.begin(), b.end());
        return p;
    }();
    own.insert(own.end(), pool.begin(), pool.end());
    const auto index = estimation::index_observations(own);
    const auto [expanded, count] = estimation::expand_candidate(candidate('A'), pool, index, 5, 9.0);
    EXPECT_EQ(expanded.associated_observation_ids, ids_of(seen_all('A', 0, 9)));
    EXPECT_EQ(count, 2U);  // one pass gains object A's rest, the next finds nothing more
    EXPECT_LT(expanded.post_fit_chi_squared, 1e-6);
    EXPECT_EQ(expanded.recovered_satellite_id, "carried");

    // Cap 0 acts as 1 and stops after the gaining pass.
    EXPECT_EQ(estimation::expand_candidate(candidate('A'), pool, index, 0, 9.0).second, 1U);
}

TEST_F(Objects, NothingToGainCountsOnePass) {
    const auto own = seen_all('A', 0, 4);
    const auto pool = seen_all('A', 4, 6);
    auto all = own;
    all.insert(all.end(), pool.begin(), pool.end());
    const auto index = estimation::index_observations(all);

    const auto empty_pool = estimation::expand_candidate(candidate('A'), {}, index, 5, 9.0);
    EXPECT_EQ(empty_pool.first.associated_observation_ids, candidate('A').associated_observation_ids);
    EXPECT_EQ(empty_pool.second, 1U);

    UCTCandidate lost = candidate('A');
    lost.satellite = bodies::Satellite{};  // no state source: every propagation fails
    const auto unpropagated = estimation::expand_candidate(lost, pool, index, 5, 9.0);
    EXPECT_EQ(unpropagated.first.associated_observation_ids, lost.associated_observation_ids);
    EXPECT_EQ(unpropagated.second, 1U);

    // Without stated noise no channel contributes, so nothing can pass whatever the gate.
    std::vector<Observation> quiet = pool;
    for (auto& o : quiet) o.sensor.angular_noise = o.sensor.range_noise = o.sensor.range_rate_noise = std::nullopt;
    const auto silent = estimation::expand_candidate(candidate('A'), quiet, index, 5, 1e300);
    EXPECT_EQ(silent.first.associated_observation_ids.size(), 4U);
}

TEST_F(Objects, ReadmittedObservationLeavesTheExcludedList) {
    auto all = seen_all('A', 0, 6);
    const std::vector<Observation> pool(all.begin() + 3, all.end());  // A3 was shed by refinement
    UCTCandidate c = candidate('A');
    c.associated_observation_ids.pop_back();
    c.excluded_observation_ids = {"A3", "gone"};
    const auto [expanded, count] =
        estimation::expand_candidate(c, pool, estimation::index_observations(all), 5, 9.0);
    EXPECT_EQ(expanded.associated_observation_ids, ids_of(all));
    EXPECT_EQ(expanded.excluded_observation_ids, Ids{"gone"});
}

// Both candidates hold `shared` after expansion; their snapshots differ only in orbit.
struct Claims : Objects {
    std::vector<Observation> all = seen_all('A', 0, 6);
    std::vector<Observation> pool = {all[4], all[5]};

    // A snapshot on object A's orbit shifted `offset` km radially at epoch 0.
    static UCTCandidate snapshot(double offset, Ids held) {
        auto s = state('A', 0.0);
        const double r = std::sqrt(s.position.x * s.position.x + s.position.y * s.position.y +
                                   s.position.z * s.position.z);
        const double scale = 1.0 + offset / r;
        s.position = {s.position.x * scale, s.position.y * scale, s.position.z * scale};
        UCTCandidate c;
        c.satellite = test::numerical_satellite("snapshot", s);
        c.associated_observation_ids = std::move(held);
        c.post_fit_chi_squared = 0.25;
        c.excluded_observation_ids = {"A5"};
        return c;
    }
    static UCTCandidate grown(const UCTCandidate& before, const Ids& gains) {
        UCTCandidate c = before;
        c.associated_observation_ids.insert(c.associated_observation_ids.end(), gains.begin(), gains.end());
        c.post_fit_chi_squared = 9.0;
        return c;
    }
};

TEST_F(Claims, ClearLeadKeepsTieLosesHeldBeforeStays) {
    const auto index = estimation::index_observations(all);
    const Ids base = {"A0", "A1", "A2", "A3"};
    struct Case {
        const char* name;
        double offset_0, offset_1;
        Ids held_1;
        bool keeps_0, keeps_1;
    };
    const Case cases[] = {
        // The range noise is 0.05 km: a 1 km offset costs hundreds in chi-squared.
        {"true orbit beats an offset one", 0.0, 1.0, base, true, false},
        {"equal fits: nobody keeps it", 0.0, 0.0, base, false, false},
        {"held before expansion is kept", 0.0, 1.0, {"A0", "A1", "A2", "A3", "A4"}, true, true},
    };
    for (const auto& c : cases) {
        const std::vector<UCTCandidate> before = {snapshot(c.offset_0, base), snapshot(c.offset_1, c.held_1)};
        std::vector<UCTCandidate> expanded = {grown(before[0], {"A4"}), grown(before[1], {"A4"})};
        if (c.held_1.size() == 5) expanded[1] = grown(before[1], {});
        estimation::reconcile_expansion_claims(expanded, before, pool, index);
        const bool keeps[] = {c.keeps_0, c.keeps_1};
        for (int i = 0; i < 2; ++i) {
            const auto& got = expanded[i].associated_observation_ids;
            EXPECT_EQ(std::ranges::find(got, "A4") != got.end(), keeps[i]) << c.name << " candidate " << i;
            if (!keeps[i]) {  // lost its only gain: exactly its snapshot again
                EXPECT_EQ(got, before[i].associated_observation_ids) << c.name;
                EXPECT_EQ(expanded[i].post_fit_chi_squared, 0.25) << c.name;
                EXPECT_EQ(expanded[i].excluded_observation_ids, Ids{"A5"}) << c.name;
            }
        }
    }
}

TEST_F(Claims, LoserIsRefittedOnWhatItKeepsAndRegainsItsExclusion) {
    const auto index = estimation::index_observations(all);
    const Ids base = {"A0", "A1", "A2", "A3"};
    const std::vector<UCTCandidate> before = {snapshot(0.0, base), snapshot(1.0, base)};
    // Candidate 1 also took A5, which refinement had excluded; only it claims A5, so it keeps A5
    // and is refitted without A4.
    std::vector<UCTCandidate> expanded = {grown(before[0], {"A4"}), grown(before[1], {"A4", "A5"})};
    expanded[1].excluded_observation_ids.clear();
    estimation::reconcile_expansion_claims(expanded, before, pool, index);
    EXPECT_EQ(expanded[1].associated_observation_ids, (Ids{"A0", "A1", "A2", "A3", "A5"}));
    EXPECT_TRUE(expanded[1].excluded_observation_ids.empty());
    EXPECT_LT(expanded[1].post_fit_chi_squared, 1e-6);  // the refit finds object A's true orbit

    // Losing a re-admitted exclusion while keeping another gain: refitted, and A5 is excluded again.
    std::vector<UCTCandidate> both = {grown(before[0], {"A5"}), grown(before[1], {"A4", "A5"})};
    both[1].excluded_observation_ids.clear();
    estimation::reconcile_expansion_claims(both, before, pool, index);
    EXPECT_EQ(both[0].associated_observation_ids, (Ids{"A0", "A1", "A2", "A3", "A5"}));
    EXPECT_EQ(both[1].associated_observation_ids, (Ids{"A0", "A1", "A2", "A3", "A4"}));
    EXPECT_EQ(both[1].excluded_observation_ids, Ids{"A5"});
}

TEST_F(Objects, StageRecoversEachObjectFromAnUnorderedPool) {
    std::vector<Observation> pool;
    for (int k = 8; k >= 4; --k) {  // descending epochs: the stage warms the ephemerides first
        pool.push_back(seen('B', k));
        pool.push_back(seen('A', k));
    }
    auto passed = seen_all('A', 0, 4);
    const auto b = seen_all('B', 0, 4);
    passed.insert(passed.end(), b.begin(), b.end());
    passed.insert(passed.end(), pool.begin(), pool.end());
    const auto [expanded, total] =
        estimation::expand_candidates(std::vector{candidate('A'), candidate('B')}, pool, passed, estimation::ExpansionSettings{});
    ASSERT_EQ(expanded.size(), 2U);
    for (int i = 0; i < 2; ++i) {
        Ids got = expanded[i].associated_observation_ids, want = ids_of(seen_all("AB"[i], 0, 9));
        std::ranges::sort(got);
        std::ranges::sort(want);
        EXPECT_EQ(got, want) << "AB"[i];
    }
    EXPECT_EQ(total, 4U);
}

}  // namespace

namespace {

TEST(RespawnPairScoring, MeasurementSpaceScorersGiveWayToParticles) {
    using namespace estimation;
    const struct {
        const char* name;
        UCTPairScoring configured, expected;
    } cases[] = {
        {"measurement space", {ScoreMeasurementSpace{}}, {ScoreParticleMahalanobis{16.0}}},
        {"measurement then particle", {ScoreMeasurementThenParticle{{}, 7.0}}, {ScoreParticleMahalanobis{7.0}}},
        {"gmm as configured", {ScoreGMM{3, 2.5}}, {ScoreGMM{3, 2.5}}},
        {"element ranges as configured", {ScoreElementRangeOverlap{1, 2, 3, 0.5}}, {ScoreElementRangeOverlap{1, 2, 3, 0.5}}},
    };
    for (const auto& c : cases) EXPECT_EQ(respawn_pair_scoring(c.configured), c.expected) << c.name;
}

TEST(RespawnCandidateCloud, OneDiagonalHypothesisInTheStateFrame) {
    const auto state = test::kepler_state(7000.0, 0.001, 51.6, 40.0, 10.0, test::at(0));
    const auto cloud = estimation::candidate_cloud(state, 2.0, 0.01);
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->hypotheses.size(), 1U);
    const auto& h = cloud->hypotheses[0];
    EXPECT_EQ(h.covariance.covariance_type, elements::CovarianceType::InertialTeme);
    Eigen::VectorXd diagonal(6);
    diagonal << 4.0, 4.0, 4.0, 1e-4, 1e-4, 1e-4;
    EXPECT_TRUE(h.covariance.matrix.isApprox(Eigen::MatrixXd(diagonal.asDiagonal())));
    EXPECT_EQ(h.weight, 1.0);
    auto fixed = state;
    fixed.reference_frame = frames::ReferenceFrame::ITRF;
    EXPECT_FALSE(estimation::candidate_cloud(fixed, 2.0, 0.01));
}

TEST_F(Objects, RespawnReturnsTheFirstPassWhenItGainsOrNothingFormsATracklet) {
    auto all = seen_all('A', 0, 6);
    const std::vector<Observation> pool(all.begin() + 4, all.end());
    const auto index = estimation::index_observations(all);
    const estimation::ExpansionARRespawn method{9.0, 10.0, 0.01};
    const estimation::ExpansionSettings settings{{method}, 5, {}, {}, {}, {}};

    const auto [gained, c1] = estimation::respawn_candidate(candidate('A'), pool, index, method, settings);
    EXPECT_EQ(gained.associated_observation_ids, ids_of(all));
    EXPECT_EQ(c1, 2U);

    // One orphan forms no tracklet: the first pass, which gained nothing, is the answer.
    const std::vector<Observation> lone = {seen('B', 5)};
    const auto [kept, count] = estimation::respawn_candidate(candidate('A'), lone, index, method, settings);
    EXPECT_EQ(kept.associated_observation_ids, candidate('A').associated_observation_ids);
    EXPECT_EQ(count, 1U);
}

}  // namespace

namespace {

// The candidate sits 20 km off object A: far outside the gate of 50 m range noise, yet its
// 30 km cloud meets the admissible region of a short orphan arc of A, which one refit folds in;
// the second pass then takes the rest of A.
TEST_F(Claims, RespawnFoldsInACompatibleOrphanTracklet) {
    std::vector<Observation> pool;
    for (int k = 0; k < 5; ++k) {  // a 40 s arc at t = 1500 s
        bodies::Sensor sensor = pool.empty() ? seen('A', 0).sensor : pool.front().sensor;
        auto o = *Observation::synthetic_from_relative_state(sensor, state('A', 1500.0 + 10.0 * k));
        o.id = "arc" + std::to_string(k);
        o.light_time_correction = false;
        pool.push_back(std::move(o));
    }
    pool.push_back(all[4]);  // alone on its sensor: forms no tracklet, left to the second pass
    pool.back().sensor.id = "elsewhere";
    auto passed = all;
    passed.insert(passed.end(), pool.begin(), pool.end());
    const auto index = estimation::index_observations(passed);
    const estimation::ExpansionARRespawn method{9.0, 30.0, 0.05};
    const estimation::ExpansionSettings settings{{method}, 5, {}, {}, {}, {}};

    const UCTCandidate off = snapshot(20.0, {"A0", "A1", "A2", "A3"});
    const auto [gated_only, gated_count] = estimation::expand_candidate(off, pool, index, 5, 9.0);
    ASSERT_EQ(gated_only.associated_observation_ids.size(), 4U);  // the gate alone gains nothing
    const auto [expanded, count] = estimation::respawn_candidate(off, pool, index, method, settings);
    EXPECT_EQ(expanded.associated_observation_ids,
              (Ids{"A0", "A1", "A2", "A3", "arc0", "arc1", "arc2", "arc3", "arc4", "A4"}));
    EXPECT_LT(expanded.post_fit_chi_squared, 1e-3);
    EXPECT_EQ(count, 1U + 2U + 1U);  // first pass, fallback, second pass gaining then finding nothing

    // Bounds no orbit meets (apogee below perigee) leave every orphan cloud empty: nothing is
    // compatible, and the second pass still runs.
    auto impossible = settings;
    impossible.ar_bounds = {500.0, 100.0, 0.99, 5.0};
    const auto none = estimation::compatible_orphan_observations(off.satellite, off.associated_observation_ids, pool,
                                                                 method, impossible);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(estimation::respawn_candidate(off, pool, index, method, impossible).second, 1U + 1U + 1U);
}

}  // namespace


namespace {

using test::corpus_station;

// A labelled corpus of LEO objects seen by three one-arcsecond stations: a candidate started on
// one object's true orbit with a few of its observations takes, from everything else, only
// observations the truth labels give to that object, and most of them.
TEST(ExpansionOnCorpus, CandidateTakesOnlyItsOwnObjectsObservations) {
    test::use_corpus_data_dir();
    const auto config = bodies::SyntheticCorpusConfig::make({{16, elements::OrbitRegime::LEO}}, test::T0,
                                                            time::TimeSpan::from_seconds(14400.0),
                                                            time::TimeSpan::from_seconds(30.0), 11);
    const std::vector<bodies::GroundStation> stations = {corpus_station("socorro", 33.8, -106.7),
                                                         corpus_station("maui", 20.7, -156.3),
                                                         corpus_station("diego", -7.3, 72.4)};
    const auto corpus = bodies::SyntheticCorpus::generate(config, stations);
    ASSERT_TRUE(corpus) << corpus.error();
    std::map<std::string, std::vector<std::string>> by_object;
    for (const auto& o : corpus->observations) by_object[*corpus->truth_object(o.id)].push_back(o.id);
    const auto busiest = std::ranges::max_element(by_object, {}, [](const auto& e) { return e.second.size(); });
    ASSERT_GE(busiest->second.size(), 8U);
    const auto population = *bodies::synthetic_population(config);
    const auto truth = std::ranges::find(population, busiest->first, &bodies::SyntheticTruthObject::id);

    UCTCandidate c;
    c.satellite.id = "candidate";
    c.satellite = std::move(c.satellite)
                      .with_cartesian_state(*truth->elements.to_cartesian(test::T0, frames::ReferenceFrame::TEME,
                                                                         elements::EGM96_EARTH_MU));
    c.associated_observation_ids.assign(busiest->second.begin(), busiest->second.begin() + 3);
    std::vector<Observation> pool;
    for (const auto& o : corpus->observations)
        if (std::ranges::find(c.associated_observation_ids, o.id) == c.associated_observation_ids.end())
            pool.push_back(o);
    const auto index = estimation::index_observations(corpus->observations);

    const auto [expanded, count] = estimation::expand_candidate(c, pool, index, 5, 9.0);
    for (const auto& id : expanded.associated_observation_ids) EXPECT_EQ(*corpus->truth_object(id), busiest->first) << id;
    // An angle-only residual is chi-squared with 2 degrees of freedom: 9 passes about 99 % of them.
    EXPECT_GE(expanded.associated_observation_ids.size(), busiest->second.size() * 9 / 10);
    EXPECT_GE(count, 2U);
}

}  // namespace
