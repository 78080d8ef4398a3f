/*
 * Checks the UCT pair scorers end to end: the orbit-hypothesis cloud scorers (particle and
 * weighted Mahalanobis, Gaussian mixture, joint fit, boundary-value transfers), element-range
 * overlap, measurement-space gates between tracklets, and hypothesis propagation with its
 * covariance checks and Jacobian cache. Small helpers build clouds of LEO states with
 * scaled-identity covariances, so distances, scores and residuals can be worked out by hand and
 * put in case tables. The randomised tests use fixed seeds and compare each fast search against a
 * brute-force walk over every pair. No test shares state with another.
 */
#include <Eigen/QR>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "../tracklets/tracklet_fixture.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/uct/correlation/orbit_hypothesis_scoring.hpp"
#include "estimation/uct/grouping/pair_scoring.hpp"
#include "propagation/two_body.hpp"

namespace tarvelo {
namespace uct_pair_scoring_test {

using namespace estimation;
using elements::CovarianceType;
using frames::ReferenceFrame;
using time::TimeSpan;

// Passed to every scorer and propagation call, and used in the hand-derived element and J2
// formulas below.
constexpr double MU = elements::EGM96_EARTH_MU;
// Short aliases keep the case tables on one line each.
constexpr PairVerdict COMPATIBLE = PairVerdict::Compatible;
constexpr PairVerdict INCOMPATIBLE = PairVerdict::Incompatible;
constexpr PairVerdict CANNOT_JUDGE = PairVerdict::CannotJudge;
// Base epoch; each hypothesis sits a given number of seconds after it.
const time::ModifiedJulianDate T0{60000, 0, time::TimeSystem::UTC};

// The covariance is variance times the 6x6 identity. Its type comes from dereferencing
// inertial_covariance(frame), so the frame passed in must have one.
Hypothesis hypothesis(const StateVector& x, double variance, double weight = 1.0, double seconds = 0.0,
                      ReferenceFrame frame = ReferenceFrame::TEME) {
    Hypothesis h;
    h.epoch = T0.add_span(TimeSpan::from_seconds(seconds));
    // The hypothesis epoch and the state epoch are set together so they agree.
    h.state.epoch = h.epoch;
    h.state.position = elements::CartesianVector::from_eigen(x.head<3>());
    h.state.velocity = elements::CartesianVector::from_eigen(x.tail<3>());
    h.state.reference_frame = frame;
    // With variance 0.5 on each side, two hypotheses sum to an identity covariance, so d^2 is the
    // squared position offset.
    h.covariance.matrix = Eigen::MatrixXd::Identity(6, 6) * variance;
    h.covariance.covariance_type = *elements::inertial_covariance(frame);
    h.weight = weight;
    return h;
}

HypothesisCloud cloud(std::vector<Hypothesis> hypotheses) {
    HypothesisCloud c;
    // An empty cloud still gets T0 as its epoch, so the empty-cloud case reaches the scorer.
    c.epoch = hypotheses.empty() ? T0 : hypotheses.front().epoch;
    c.hypotheses = std::move(hypotheses);
    return c;
}

// Only x moves with dx, so two states built here differ by exactly dx km in position and not at
// all in velocity.
StateVector leo(double dx = 0.0) {
    StateVector x;
    x << 7000.0 + dx, 0.0, 0.0, 0.0, 7.2, 1.0;
    return x;
}

// No propagated evidence and no observations are passed, so any scorer that needs observations has
// nothing to fit.
PairScore judge(const HypothesisCloud& a, const HypothesisCloud& b, UCTPairScoring scorer) {
    return score_orbit_hypotheses(a, b, nullptr, nullptr, {}, {}, scorer, MU);
}

TEST(OrbitHypothesisScoring, ClosedFormDistances) {
    // Both particle scorers use a chi-squared gate of 16.
    const UCTPairScoring particle{ScoreParticleMahalanobis{16.0}};
    const UCTPairScoring weighted{ScoreWeightedParticleMahalanobis{16.0}};
    // Summed covariance = identity, so d^2 = |dx|^2.
    const auto at = [](double dx) { return cloud({hypothesis(leo(dx), 0.5)}); };
    // Two equally weighted hypotheses, one matching and one 100 sigma off: the marginal likelihood
    // is 0.5 (e^0 + e^-5000), so the effective chi-squared is 2 ln 2.
    const auto pair_cloud = cloud({hypothesis(leo(), 0.5), hypothesis(leo(100.0), 0.5)});
    struct Case {
        const char* name;
        HypothesisCloud a, b;
        UCTPairScoring scorer;
        PairVerdict verdict;
        double score;
    };
    // The score is 1 - d^2 / gate inside the gate. For example, d^2 = 4 gives 1 - 4/16 = 0.75, and
    // d^2 = 16 at the gate is still compatible with score 0. For the marginal case the score is 1
    // - 1.386/16, about 0.913.
    const Case cases[] = {
        {"d2 equal to the gate", at(0), at(4.0), particle, COMPATIBLE, 0.0},
        {"d2 = 4", at(0), at(2.0), particle, COMPATIBLE, 0.75},
        {"every pair gated out", at(0), at(1e5), particle, INCOMPATIBLE, 0.0},
        {"different frames", at(0), cloud({hypothesis(leo(), 0.5, 1.0, 0.0, ReferenceFrame::J2000)}), particle,
         CANNOT_JUDGE, 0.0},
        {"weighted single pair", at(0), at(2.0), weighted, COMPATIBLE, 0.75},
        {"weighted marginal", at(0), pair_cloud, weighted, COMPATIBLE, 1.0 - 2.0 * std::log(2.0) / 16.0},
        {"weighted beyond the gate", at(0), at(5.0), weighted, INCOMPATIBLE, 0.0},
        {"weighted, all weights zero", at(0), cloud({hypothesis(leo(), 0.5, 0.0)}), weighted, CANNOT_JUDGE, 0.0},
        // One-member components carry 1e-6 I, so D_B = |dx|^2 / 8e-6 between them.
        {"mixture at D_B = 2", at(0), at(0.004), UCTPairScoring{ScoreGMM{3, 4.0}}, COMPATIBLE, 0.5},
        {"mixture beyond the gate", at(0), at(0.01), UCTPairScoring{ScoreGMM{3, 4.0}}, INCOMPATIBLE, 0.0},
        {"mixture size beyond the cloud", at(0), at(0.004), UCTPairScoring{ScoreGMM{UINT64_MAX, 4.0}}, COMPATIBLE, 0.5},
        {"joint fit without observations", at(0), at(0), UCTPairScoring{ScoreJointFitChiSquared{9.0, 2}},
         CANNOT_JUDGE, 0.0},
        {"empty cloud", at(0), cloud({}), particle, CANNOT_JUDGE, 0.0},
        {"not an orbit-hypothesis scorer", at(0), at(0), UCTPairScoring{ScoreBoundaryValueIOD{1.0, 4}}, CANNOT_JUDGE,
         0.0},
    };
    // The score is compared only when the expected verdict is compatible. For other verdicts only
    // the verdict is checked.
    for (const auto& c : cases) {
        const auto got = judge(c.a, c.b, c.scorer);
        EXPECT_EQ(got.verdict, c.verdict) << c.name;
        if (c.verdict == COMPATIBLE) {
            EXPECT_NEAR(got.score, c.score, 1e-9) << c.name;
        }
    }
}

TEST(OrbitHypothesisScoring, MixtureComponents) {
    std::vector<PropagatedHypothesis> set(3);
    // Only the x coordinates differ, so the one-component fit has a non-trivial variance only in
    // that coordinate.
    for (int i = 0; i < 3; ++i) set[i].state = leo(i);  // x = 7000, 7001, 7002
    const auto one = fit_gaussian_mixture(set, 1);
    ASSERT_EQ(one.size(), 1U);
    EXPECT_DOUBLE_EQ(one[0].mean[0], 7001.0);
    // Mean 1, squared deviations 1 + 0 + 1 = 2, divided by n - 1 = 2, gives 1. The 1e-6 is the
    // diagonal floor that every component also shows on the other axes.
    EXPECT_DOUBLE_EQ(one[0].covariance(0, 0), 1.0 + 1e-6);  // sample variance of 0, 1, 2
    EXPECT_DOUBLE_EQ(one[0].covariance(1, 1), 1e-6);
    set.pop_back();
    const auto two = fit_gaussian_mixture(set, 3);  // never more components than hypotheses
    ASSERT_EQ(two.size(), 2U);
    // Each of the two components holds one state, so it has no spread and carries only the 1e-6
    // floor.
    for (const auto& c : two) EXPECT_TRUE(c.covariance.isApprox(StateCovariance::Identity() * 1e-6));
    // An empty input gives no components, however many are asked for.
    EXPECT_TRUE(fit_gaussian_mixture({}, 1u << 30).empty());
}

TEST(OrbitHypothesisScoring, JointFitSeedsAreTheClosestPairs) {
    // Serial below 4096 pairs, row-parallel above: either way the 4 max_pairs closest pairs of a
    // brute-force ranking by (d^2, i, j).
    std::mt19937_64 rng(17);
    // Positions are spread over plus or minus 50 km in x.
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    const auto random_cloud = [&](int n) {
        std::vector<Hypothesis> hs;
        // Each hypothesis gets a variance 0.01 larger than the one before it.
        for (int i = 0; i < n; ++i) hs.push_back(hypothesis(leo(u(rng)), 1.0 + 0.01 * i));
        return cloud(hs);
    };
    // One default observation is enough for seed preparation to proceed.
    const auto observations = std::make_shared<const std::vector<bodies::Observation>>(1);
    // 10 x 10 = 100 pairs stays serial and 70 x 70 = 4900 pairs crosses 4096, so both search paths
    // are covered.
    for (const int n : {10, 70}) {
        const auto a = random_cloud(n), b = random_cloud(n);
        // With max_pairs = 3, four times that gives the 12 seeds checked below.
        const auto seeds = prepare_joint_fit_seeds(a, b, nullptr, nullptr, observations, MU, 3);
        ASSERT_TRUE(seeds);
        std::vector<std::tuple<double, std::size_t, std::size_t>> ranking;
        for (std::size_t i = 0; i < seeds->first.size(); ++i)
            for (std::size_t j = 0; j < seeds->second.size(); ++j)
                ranking.emplace_back(*pair_mahalanobis(seeds->first[i], seeds->second[j]), i, j);
        // Tuples sort by d^2 first, then i, then j, which is the tie order the seeds must follow.
        std::sort(ranking.begin(), ranking.end());
        ASSERT_EQ(seeds->seeds.size(), 12U) << n;
        for (std::size_t k = 0; k < 12; ++k) {
            EXPECT_EQ(seeds->seeds[k].first, std::get<1>(ranking[k])) << n;
            EXPECT_EQ(seeds->seeds[k].second, std::get<2>(ranking[k])) << n;
        }
    }
    // A pair cap of zero yields no seeds at all.
    EXPECT_FALSE(prepare_joint_fit_seeds(random_cloud(2), random_cloud(2), nullptr, nullptr, observations, MU, 0));
}

// The closest-pair search visits pairs by a lower bound of d^2, stops early and turns away pairs
// whose position share alone is beyond the gate. Within the gate the pair it returns is the one
// of the exhaustive walk (every pair the gate prefilter passes, in row-major order, the earlier
// pair kept on equal d^2), bit for bit; beyond it, it still says the pair is beyond the gate.
TEST(OrbitHypothesisScoring, ClosestPairSearchEqualsTheExhaustiveWalk) {
    // hypotheses and checks are parallel: checks[k] belongs to hypotheses[k].
    struct Set {
        std::vector<PropagatedHypothesis> hypotheses;
        std::vector<CovarianceCheck> checks;
    };
    struct Case {
        const char* name;
        std::size_t n_p, n_q;
        double spread;     // km between hypotheses of one set
        double offset;     // km between the two sets
        double condition;  // of each covariance: eigenvalues log-uniform over [1, condition] km^2 or (km/s)^2
        double gate;
        bool ties;           // every hypothesis of the second set twice
        bool odd_ones;       // some singular covariances, some of another frame, some not finite
    };
    // The last case has 300 x 300 = 90000 pairs.
    const Case cases[] = {
        {"well conditioned, overlapping", 60, 60, 5.0, 0.0, 10.0, 16.0, false, false},
        {"ill conditioned, overlapping", 60, 60, 50.0, 10.0, 1e12, 16.0, false, false},
        {"ill conditioned, apart", 60, 60, 50.0, 400.0, 1e10, 16.0, false, false},
        {"nearly everything gated", 60, 60, 1.0, 1e4, 1e3, 16.0, false, false},
        {"no gate to speak of", 60, 60, 100.0, 0.0, 1e8, 1e30, false, false},
        {"equal distances", 40, 30, 20.0, 0.0, 1e4, 16.0, true, false},
        {"singular, unknown and other-frame members", 50, 50, 20.0, 5.0, 1e6, 16.0, false, true},
        {"more pairs than one block holds", 300, 300, 30.0, 0.0, 1e9, 16.0, false, false},
    };
    std::mt19937_64 rng(29);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit;
    const auto random_covariance = [&](double condition) {
        // QR of a Gaussian random matrix gives an orthogonal Q, which serves as the eigenvector
        // basis.
        const Eigen::HouseholderQR<StateCovariance> qr(StateCovariance::NullaryExpr([&] { return normal(rng); }));
        const StateCovariance rotation = qr.householderQ();
        Eigen::Matrix<double, 6, 1> eigenvalues;
        // condition raised to a uniform [0, 1) power spreads the eigenvalues log-uniformly from 1
        // up to condition.
        for (int k = 0; k < 6; ++k) eigenvalues[k] = std::pow(condition, unit(rng));
        // Q diag(lambda) Q^T is symmetric with exactly those positive eigenvalues.
        return StateCovariance(rotation * eigenvalues.asDiagonal() * rotation.transpose());
    };
    const auto random_set = [&](const Case& c, std::size_t n, double offset) {
        Set set;
        for (std::size_t k = 0; k < n; ++k) {
            PropagatedHypothesis h;
            h.state = leo(offset);
            for (int e = 0; e < 3; ++e) h.state[e] += c.spread * normal(rng);
            // Velocity scatter is a thousandth of the position scatter, in km/s.
            for (int e = 3; e < 6; ++e) h.state[e] += 1e-3 * c.spread * normal(rng);
            h.covariance = random_covariance(c.condition);
            // Odd members follow fixed index patterns: a zero covariance at k = 3, 10, 17, and so
            // on; the J2000 frame at k = 5, 16, 27, and so on; a NaN y position at k = 6, 19, 32,
            // and so on.
            if (c.odd_ones && k % 7 == 3) h.covariance = StateCovariance::Zero();
            if (c.odd_ones && k % 11 == 5) h.reference_frame = ReferenceFrame::J2000;
            if (c.odd_ones && k % 13 == 6) h.state[1] = std::nan("");
            set.hypotheses.push_back(h);
        }
        if (c.ties) {
            // The copy is needed because std::vector::insert may not take its range from the
            // vector being inserted into. Afterwards entry j and entry j + n are identical.
            const auto copy = set.hypotheses;
            set.hypotheses.insert(set.hypotheses.end(), copy.begin(), copy.end());
        }
        // Checks are computed after the duplication so both lists stay the same length.
        for (const auto& h : set.hypotheses) set.checks.push_back(covariance_check(h.covariance));
        return set;
    };
    for (const auto& c : cases) {
        const Set p = random_set(c, c.n_p, 0.0), q = random_set(c, c.n_q, c.offset);
        std::optional<HypothesisPairDistance> best;
        bool gated = false;
        for (std::size_t i = 0; i < p.hypotheses.size(); ++i)
            for (std::size_t j = 0; j < q.hypotheses.size(); ++j) {
                const auto& a = p.hypotheses[i];
                const auto& b = q.hypotheses[j];
                // A frame mismatch skips the pair without counting it as gated.
                if (a.reference_frame != b.reference_frame) continue;
                // The prefilter applies only when both covariances factor. For example, with
                // traces 6 and 6 and gate 16, pairs whose positions are more than sqrt(192), about
                // 13.9, apart are turned away.
                if (p.checks[i].factorable && q.checks[j].factorable &&
                    (a.state.head<3>() - b.state.head<3>()).squaredNorm() >
                        (p.checks[i].trace + q.checks[j].trace) * c.gate) {
                    gated = true;
                    continue;
                }
                // The strict comparison keeps the earlier pair in row-major order when d^2 values
                // are equal. Pairs for which pair_mahalanobis gives no value are skipped.
                if (const auto d2 = pair_mahalanobis(a, b); d2 && (!best || *d2 < best->distance_squared))
                    best = HypothesisPairDistance{*d2, i, j};
            }
        const auto got = closest_hypothesis_pair(p.hypotheses, p.checks, q.hypotheses, q.checks, c.gate);
        // When no pair has a distance, the only thing left to compare is whether anything was
        // gated.
        if (!best) {
            EXPECT_FALSE(got.best) << c.name;
            EXPECT_EQ(got.gated, gated) << c.name;
            continue;
        }
        // Past the gate the search may stop early, so only the beyond-the-gate answer is required,
        // not the exact pair.
        if (best->distance_squared > c.gate) {
            EXPECT_TRUE(got.best ? got.best->distance_squared > c.gate : got.gated) << c.name;
            continue;
        }
        ASSERT_TRUE(got.best) << c.name;
        // Exact equality: the search must reproduce the exhaustive d^2 bit for bit.
        EXPECT_EQ(got.best->distance_squared, best->distance_squared) << c.name;
        EXPECT_EQ(got.best->first, best->first) << c.name;
        EXPECT_EQ(got.best->second, best->second) << c.name;
        // The duplicates occupy indices n_q and above, so on a tie the winner must come from the
        // first copy.
        if (c.ties) EXPECT_LT(best->second, c.n_q) << c.name;  // the first of two equal pairs
    }
}

TEST(OrbitHypothesisScoring, BoundaryValueTransfersOnOneOrbit) {
    // Two hypotheses 20 minutes apart on one two-body orbit: the transfer is the orbit itself.
    const StateVector x0 = leo();
    // The arrival state 1200 s later lies on the same two-body orbit, so the transfer between x0
    // and x1 matches both velocities.
    const auto moved = propagation::propagate_two_body({x0[0], x0[1], x0[2]}, {x0[3], x0[4], x0[5]}, 1200.0, MU, 200);
    ASSERT_TRUE(moved);
    StateVector x1;
    x1 << moved->position[0], moved->position[1], moved->position[2], moved->velocity[0], moved->velocity[1],
        moved->velocity[2];
    StateVector decoy = x1;
    decoy[4] += 1.0;  // 1 km/s off at arrival
    const auto first = cloud({hypothesis(x0, 1.0)});
    const auto truth = hypothesis(x1, 1.0, 1.0, 1200.0);
    struct Case {
        const char* name;
        HypothesisCloud a, b;
        std::uint64_t max_pairs;
        PairVerdict verdict;
    };
    // max_pairs caps how many pairs get a transfer solve. With a cap of 1 and the decoy heavier,
    // or listed first at equal weight, only the decoy pair is solved and it misses. A cap of 2
    // reaches the truth pair. A second cloud earlier than the first cannot be judged.
    const Case cases[] = {
        {"truth", first, cloud({truth}), 4, COMPATIBLE},
        {"backwards in time", cloud({truth}), first, 4, CANNOT_JUDGE},
        {"only the heavier decoy is solved", first, cloud({hypothesis(decoy, 1.0, 2.0, 1200.0), truth}), 1,
         INCOMPATIBLE},
        {"equal weights: the first visited", first, cloud({hypothesis(decoy, 1.0, 1.0, 1200.0), truth}), 1,
         INCOMPATIBLE},
        {"both solved", first, cloud({hypothesis(decoy, 1.0, 2.0, 1200.0), truth}), 2, COMPATIBLE},
        {"no pairs allowed", first, cloud({truth}), 0, CANNOT_JUDGE},
        {"a pair cap far beyond the pairs there are", first, cloud({truth}), UINT64_MAX, COMPATIBLE},
    };
    for (const auto& c : cases) {
        // 0.1 is the residual scale in km/s. The next test shows the score falls as 1 - residual /
        // 0.1.
        const auto got = score_boundary_value_iod(&c.a, &c.b, c.max_pairs, 0.1, MU);
        EXPECT_EQ(got.verdict, c.verdict) << c.name;
        if (c.verdict == COMPATIBLE) {
            // A score above 0.999 means a residual under 1e-4 km/s.
            EXPECT_GT(got.score, 0.999) << c.name;
        }
    }
}

TEST(OrbitHypothesisScoring, BoundaryValueResidualAgainstAnIndependentLambertSolver) {
    // Transfer velocities from lamberthub 1.0.0, izzo2015(mu = 398600.4415, r1 = (7000, 0, 0),
    // r2 = (-1000, 6900, 500), tof = 1800 s, M = 0, prograde, low path, rtol = atol = 1e-12).
    StateVector a, b;
    // The 0.01 km/s added to vx at departure is one of the two injected misses.
    a << 7000.0, 0.0, 0.0, 0.8651907711906464 + 0.01, 7.157745073911641, 0.5186771792689594;
    // The 0.02 km/s added to vy at arrival is the other.
    b << -1000.0, 6900.0, 500.0, -6.987814121904268, -1.8882980762420423 + 0.02, -0.1368331939305828;
    const auto first = cloud({hypothesis(a, 1.0)});
    const auto second = cloud({hypothesis(b, 1.0, 1.0, 1800.0)});
    // The hypotheses miss the transfer by 0.01 and 0.02 km/s: residual sqrt((0.01^2 + 0.02^2) / 2).
    const auto got = score_boundary_value_iod(&first, &second, 1, 0.1, MU);
    EXPECT_EQ(got.verdict, COMPATIBLE);
    // sqrt(2.5e-4) is about 0.0158 km/s, so the score is about 1 - 0.158 = 0.842.
    EXPECT_NEAR(got.score, 1.0 - std::sqrt(2.5e-4) / 0.1, 1e-6);
    // A scale of 0.015 km/s is below the 0.0158 residual, so the same pair is rejected.
    EXPECT_EQ(score_boundary_value_iod(&first, &second, 1, 0.015, MU).verdict, INCOMPATIBLE);
}

TEST(PairScoring, ElementRanges) {
    // At perigee of r = 7000 km with v = 1.1 v_circular: e = r v^2 / mu - 1 = 0.21, a = r / (1 - e).
    StateVector x;
    // The circular speed at 7000 km is about 7.55 km/s.
    const double vc = std::sqrt(MU / 7000.0);
    // The velocity is perpendicular to the position, so the state is at perigee. Its tilt of 0.5
    // rad out of the xy plane gives an inclination of 0.5 rad. 1.1^2 - 1 = 0.21.
    x << 7000.0, 0.0, 0.0, 0.0, 1.1 * vc * std::cos(0.5), 1.1 * vc * std::sin(0.5);
    const auto ranges = element_ranges({hypothesis(x, 1.0)}, MU);
    ASSERT_TRUE(ranges);
    EXPECT_NEAR(ranges->e_min, 0.21, 1e-12);
    // 7000 / 0.79 is about 8860.8 km.
    EXPECT_NEAR(ranges->a_max, 7000.0 / 0.79, 1e-6);
    EXPECT_NEAR(ranges->i_min, 0.5, 1e-12);
    StateVector escape = x;
    // 1.5 x 1.1 = 1.65 times circular speed exceeds the escape factor sqrt(2), so the orbit is
    // unbound and has no element ranges.
    escape.tail<3>() *= 1.5;
    EXPECT_FALSE(element_ranges({hypothesis(escape, 1.0)}, MU));

    const ScoreElementRangeOverlap settings{10.0, 0.0, 0.0, 0.5};
    const auto a = cloud({hypothesis(x, 1.0)});
    StateVector higher = x;
    higher[0] += 100.0;  // a differs by far more than the padding
    const auto b = cloud({hypothesis(higher, 1.0)});
    const auto unbound = cloud({hypothesis(escape, 1.0)});
    // A cloud against itself overlaps completely and scores 1.
    EXPECT_EQ(score_element_range_overlap(&a, &a, settings, MU), (PairScore{COMPATIBLE, 1.0}));
    EXPECT_EQ(score_element_range_overlap(&a, &b, settings, MU), (PairScore{INCOMPATIBLE, 0.0}));
    EXPECT_EQ(score_element_range_overlap(&a, &unbound, settings, MU).verdict, CANNOT_JUDGE);
    // A missing cloud cannot be judged.
    EXPECT_EQ(score_element_range_overlap(&a, nullptr, settings, MU).verdict, CANNOT_JUDGE);
}

// A pool of same-sensor arcs with their fits, motion models and motion steps.
struct Pool {
    // Tracklet k is identified by the string of k, its index here.
    std::vector<Tracklet> tracklets;
    // Each evidence list gets one entry per tracklet, in the same order as tracklets.
    GroupingEvidence evidence;

    // The first observation supplies the sensor, so observations must not be empty. A failed fit
    // stores an empty fit and an empty motion model, keeping the lists aligned.
    void add(std::vector<bodies::Observation> observations, double step, double rate) {
        Tracklet t;
        t.id = std::to_string(tracklets.size());
        t.sensor_id = observations.front().sensor.id;
        t.observations = std::move(observations);
        const auto f = fit(t);
        // The motion-model list is created on the first add.
        if (!evidence.motion_models) evidence.motion_models.emplace();
        evidence.motion_models->push_back(
            f ? tracklet_motion_model(t.observations, f->epoch, f->right_ascension, f->declination) : std::nullopt);
        evidence.fits.push_back(f);
        evidence.motion_steps.push_back({true, step, rate});
        tracklets.push_back(std::move(t));
    }
    // Builds the grouping config from the scorer with a default span assembly and dereferences the
    // result of make.
    PairScore score(std::size_t a, std::size_t b, UCTPairScoring scorer) const {
        return score_pair(a, b, tracklets, evidence,
                          *UCTCandidateGroupingConfig::make(scorer, UCTSpanAssembly{}));
    }
};

TEST(PairScoring, MeasurementSpaceGates) {
    using tracklet_fixture::track;
    // rate is in rad/s. sidereal is one sidereal day in seconds.
    constexpr double rate = 1e-4, sidereal = 86164.0905;
    // Each arc has 13 observations 10 s apart. The starting value 1.0 + rate * t0 puts an arc
    // starting at t0 on the same line of motion as arc a.
    const auto along = [&](std::string name, std::string sensor, double t0) {
        return track(name, sensor, t0, 10.0, 13, 1.0 + rate * t0, 0.2, rate, 0.0);
    };
    Pool pool;
    pool.add(along("a", "s1", 0.0), 10.0, rate);                         // 0
    pool.add(along("b", "s1", 900.0), 10.0, rate);                       // 1: the same motion 15 minutes on
    pool.add(along("c", "s2", 900.0), 10.0, rate);                       // 2: another sensor
    pool.add(along("d", "s1", 2400.0), 10.0, rate);                      // 3: 40 minutes on
    // The start is one sidereal day plus 600 s, with the sky position of 600 s of motion. Folding
    // out the whole day leaves a 10-minute continuation.
    pool.add(track("e", "s1", sidereal + 600.0, 10.0, 13, 1.0 + rate * 600.0, 0.2, rate, 0.0), 10.0, rate);  // 4
    pool.add(track("f", "s1", 900.0, 10.0, 13, 1.0 + rate * 900.0, 0.2, 0.01, 0.0), 10.0, 0.01);  // 5: band 2
    pool.add(track("g", "s1", 900.0, 1.0, 5, 1.0, 0.2, 0.05, 0.0), 1.0, 0.05);                    // 6: band 4
    pool.add(track("h", "s1", 900.0, 10.0, 13, 1.0 + rate * 900.0, 0.25, rate, 0.0), 10.0, rate);  // 7
    // 8: 10 s after the last of a, 0.1 rad away on the sky: out of reach at 1e-4 rad/s.
    pool.add(track("i", "s1", 130.0, 10.0, 13, 1.0 + rate * 130.0, 0.3, rate, 0.0), 10.0, rate);

    const auto half_hour = TimeSpan::from_seconds(1800.0);
    const UCTPairScoring measured{ScoreMeasurementSpace{0.003, 2.5e-5, half_hour, half_hour}};
    // Setting the last span to zero is what the cross-night case below turns off.
    const UCTPairScoring same_night{ScoreMeasurementSpace{0.003, 2.5e-5, half_hour, TimeSpan{}}};
    // The measurement gate runs first, then a particle gate of 16. With no clouds passed, the
    // particle stage has nothing to score.
    const UCTPairScoring cascade{ScoreMeasurementThenParticle{{0.003, 2.5e-5, half_hour, half_hour}, 16.0}};
    struct Case {
        const char* name;
        std::size_t a, b;
        UCTPairScoring scorer;
        PairVerdict verdict;
    };
    const Case cases[] = {
        {"continuation", 0, 1, measured, COMPATIBLE},
        {"another sensor", 0, 2, measured, CANNOT_JUDGE},
        {"another sensor, then no clouds", 0, 2, cascade, CANNOT_JUDGE},
        {"40 minutes: the fold gives no whole day", 0, 3, measured, CANNOT_JUDGE},
        {"a sidereal day and 10 minutes, folded", 0, 4, measured, COMPATIBLE},
        {"the same without cross-night tolerance", 0, 4, same_night, CANNOT_JUDGE},
        {"rate bands 0 and 2", 0, 5, measured, INCOMPATIBLE},
        {"a rate above 8000 arcsec/s", 0, 6, measured, CANNOT_JUDGE},
        {"50 mrad across the predicted track", 0, 7, measured, INCOMPATIBLE},
        {"out of reach, measured", 0, 8, measured, INCOMPATIBLE},
        {"out of reach, particle", 0, 8, UCTPairScoring{ScoreParticleMahalanobis{16.0}}, INCOMPATIBLE},
        {"out of reach, transfers", 0, 8, UCTPairScoring{ScoreBoundaryValueIOD{1.0, 4}}, INCOMPATIBLE},
    };
    // The 0-to-8 cases show that the reach check rejects the pair under every scorer tried, not
    // only the measurement-space one.
    for (const auto& c : cases) EXPECT_EQ(pool.score(c.a, c.b, c.scorer).verdict, c.verdict) << c.name;
    EXPECT_GT(pool.score(0, 1, measured).score, 0.5);
    // Only 9 tracklets exist, so index 42 must throw.
    EXPECT_THROW((void)pool.score(0, 42, measured), std::logic_error);
}

TEST(HypothesisPropagation, CovariancesAndCaches) {
    const auto c = cloud({hypothesis(leo(), 1.0), hypothesis(leo(5.0), 1.0)});
    // Without velocity, or in RIC coordinates, a hypothesis cannot be propagated.
    auto bare = hypothesis(leo(), 1.0);
    // Both the missing velocity and the relative covariance type make propagation drop the
    // hypothesis, leaving an empty result.
    bare.state.velocity.reset();
    auto relative = hypothesis(leo(), 1.0);
    relative.covariance.covariance_type = CovarianceType::Relative;
    EXPECT_EQ(propagate_hypotheses(cloud({bare, relative}), nullptr, T0.add_span(TimeSpan::from_seconds(600)), MU)
                  .size(),
              0U);

    const auto evidence = tracklet_orbit_evidence(c, MU);
    ASSERT_EQ(evidence.hypotheses.size(), 2U);
    EXPECT_TRUE(evidence.jacobian_cache[0].usable);
    // Variance 1 gives the identity, unchanged when no time passes.
    EXPECT_EQ(evidence.hypotheses[0].covariance, StateCovariance::Identity());  // at its own epoch: unchanged
    EXPECT_TRUE(evidence.covariance_checks[0].factorable);
    // The trace of the 6x6 identity is 6.
    EXPECT_EQ(evidence.covariance_checks[0].trace, 6.0);
    EXPECT_FALSE(covariance_check(StateCovariance::Zero()).factorable);

    // The closed-form transition from the cache agrees with forward differences (an empty cache).
    const auto later = T0.add_span(TimeSpan::from_seconds(900));
    // An empty cache forces the forward-difference transition.
    const std::vector<JacobianCacheEntry> none;
    const auto closed = propagate_hypotheses(c, &evidence.jacobian_cache, later, MU);
    const auto differenced = propagate_hypotheses(c, &none, later, MU);
    const auto fresh = propagate_hypotheses(c, nullptr, later, MU);
    ASSERT_EQ(closed.size(), 2U);
    EXPECT_TRUE(closed[0].covariance.isApprox(differenced[0].covariance, 1e-4));
    // Passing no cache matches the cached closed form to 1e-12, while the forward differences
    // match only to 1e-4.
    EXPECT_TRUE(closed[0].covariance.isApprox(fresh[0].covariance, 1e-12));
    EXPECT_GT(closed[0].covariance(0, 0), 1.0);  // the transition spreads the position

    // A zero covariance carried 600 s holds only the unmodelled-J2 noise of the arrival position:
    // a = 1.5 J2 mu R^2 / r^4 sqrt((1 - s^2)(5 s^2 - 1)^2 + s^2 (5 s^2 - 3)^2), s = z / r.
    const double dt = 600.0;
    for (const double radius : {7000.0, 6000.0}) {  // the second orbit runs inside the Earth: no noise
        StateVector x;
        // The speed is circular for the radius, split 0.8 and 0.6 between y and z, giving an
        // inclined circular orbit.
        x << radius, 0.0, 0.0, 0.0, std::sqrt(MU / radius) * 0.8, std::sqrt(MU / radius) * 0.6;
        const auto quiet = propagate_hypotheses(cloud({hypothesis(x, 0.0)}), nullptr,
                                                T0.add_span(TimeSpan::from_seconds(dt)), MU);
        ASSERT_EQ(quiet.size(), 1U);
        const Eigen::Vector3d r = quiet[0].state.head<3>();
        // 6378.137 km is used as the Earth radius in the J2 formula.
        const double s = r.z() / r.norm(), re = 6378.137;
        const double a = 1.5 * 0.00108262668355315 * MU * re * re / std::pow(r.norm(), 4) *
                         std::sqrt((1 - s * s) * std::pow(5 * s * s - 1, 2) + s * s * std::pow(5 * s * s - 3, 2));
        // This is a constant acceleration a over dt: the position variance is a^2 dt^4 / 4 and the
        // position-velocity covariance is a^2 dt^3 / 2. Both are zero when the arrival point is
        // inside the Earth.
        const double expected = r.norm() >= re ? a * a * std::pow(dt, 4) / 4 : 0.0;
        EXPECT_NEAR(quiet[0].covariance(1, 1), expected, 1e-12 * (1 + expected)) << radius;
        EXPECT_NEAR(quiet[0].covariance(1, 4), r.norm() >= re ? a * a * std::pow(dt, 3) / 2 : 0.0, 1e-15)
            << radius;
    }

    // Equal epochs with evidence on both sides: the cached lists are used as they are.
    const auto pair = propagate_cloud_pair(c, &evidence, c, &evidence, MU);
    // Both check lists must come back filled from the cached evidence.
    EXPECT_TRUE(pair.first_checks && pair.second_checks);
}

}  // namespace uct_pair_scoring_test
}  // namespace tarvelo
