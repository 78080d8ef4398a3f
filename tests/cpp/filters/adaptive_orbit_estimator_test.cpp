#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "estimation/filters/adaptive_orbit_estimator/adaptive_orbit_estimator.hpp"
#include "filter_fixture.hpp"

namespace {

using namespace tarvelo;
using estimation::AdaptiveOrbitEstimator;
using estimation::BatchRefitOutcome;
using estimation::BatchRefitRequest;
using estimation::EstimationFilterMode;
using estimation::RecoveryStrategy;

constexpr double SPACING = 120.0;  // s between observations
constexpr double GATE = 16.27;     // chi-squared, 3 degrees of freedom, 99.9 %

elements::CovarianceMatrix diagonal(std::vector<double> variances,
                                    elements::CovarianceType type = elements::CovarianceType::InertialTeme) {
    Eigen::VectorXd d(static_cast<Eigen::Index>(variances.size()));
    for (Eigen::Index i = 0; i < d.size(); ++i) d(i) = variances[static_cast<std::size_t>(i)];
    return {Eigen::MatrixXd(d.asDiagonal()), type};
}

bodies::Satellite with_covariance(bodies::Satellite s, elements::CovarianceMatrix p) {
    s.covariance = std::move(p);
    return s;
}

const bodies::Satellite& truth() {
    static const auto s = test::numerical_satellite("truth", test::LEO_TRUTH);
    return s;
}

// The truth after an unmodelled along-track impulse halfway between observations 12 and 13.
constexpr double BURN_TIME = 12.5 * SPACING;
bodies::Satellite after_burn(double delta_v) {
    auto flying = truth();
    auto s = *flying.get_state_at_epoch(test::at(BURN_TIME), frames::ReferenceFrame::TEME);
    const Eigen::Vector3d v = s.velocity->to_eigen().normalized() * delta_v;
    s.velocity->x += v.x();
    s.velocity->y += v.y();
    s.velocity->z += v.z();
    return test::numerical_satellite("after", s);
}

// Another object on the truth's orbit, about 450 km ahead.
bodies::Satellite neighbour_ahead() {
    auto flying = truth();
    auto ahead = *flying.get_state_at_epoch(test::at(60.0), frames::ReferenceFrame::TEME);
    ahead.epoch = test::LEO_TRUTH.epoch;
    return test::numerical_satellite("neighbour", ahead);
}

bodies::Satellite prior(double offset_km) {
    auto s = test::LEO_TRUTH;
    s.position.x += offset_km;
    return with_covariance(test::numerical_satellite("prior", s), diagonal({1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6}));
}

// Records what the ladder asked for and answers with a fixed satellite, as a batch fit that
// found it would (position 10 m, velocity 1 cm/s sigmas in RIC).
struct OracleRefitter {
    struct Call {
        bool reject;
        bool maneuver;
        std::size_t count;
        std::optional<elements::CartesianState> seed;
        std::optional<time::ModifiedJulianDate> earliest_burn;
    };
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    std::optional<bodies::Satellite> answer;
    double delta_v = 0.0;
    // When set, the answer lies this far along track from the seed's orbit at the first
    // observation, and a manoeuvre fit needs the offset over the time from the earliest burn
    // epoch the search may use (else the default window of 4050 s) to the first observation.
    double along_track_offset = 0.0;  // km

    std::expected<BatchRefitOutcome, std::string> operator()(const BatchRefitRequest& r) const {
        calls->push_back({r.reject_bad_observations, r.estimate_maneuver, r.observations.size(),
                          r.seed.cartesian_state, r.earliest_maneuver_epoch});
        if (!answer) return std::unexpected("did not converge");
        std::optional<elements::CartesianVector> dv;
        double needed = delta_v;
        if (along_track_offset > 0.0) {
            const auto first = r.observations.front().epoch();
            const double window =
                r.earliest_maneuver_epoch ? first.sub(*r.earliest_maneuver_epoch)->in_seconds() : 4050.0;
            needed = along_track_offset / window;
        }
        if (r.estimate_maneuver) dv = elements::CartesianVector{0.0, needed, 0.0};
        return BatchRefitOutcome{estimation::BLSTerminationReason::Converged, 1.0, dv, *answer,
                                 diagonal({1e-4, 1e-4, 1e-4, 1e-10, 1e-10, 1e-10}, elements::CovarianceType::Relative)};
    }
};

AdaptiveOrbitEstimator estimator(const bodies::Satellite& a_priori, const OracleRefitter& refitter) {
    auto e = *AdaptiveOrbitEstimator::create(a_priori, {}, refitter);
    e.set_innovation_gate_chi_squared(GATE);
    return e;
}

TEST(AdaptiveOrbitEstimator, ManoeuvreRunRecoversThroughTheHeavyTier) {
    const double dv = 0.02;  // km/s along track
    const auto after = after_burn(dv);
    const auto before_obs = test::arc_observations(truth(), 12, SPACING, 1e-5, 0.01);
    const auto after_obs = test::arc_observations(after, 30, SPACING, 1e-5, 0.01);

    OracleRefitter refitter;
    // Near the post-burn orbit at the burn, as a fit of the rejected span would find it.
    refitter.answer = after;
    refitter.delta_v = dv;
    auto e = estimator(prior(0.1), refitter);
    for (const auto& o : before_obs) ASSERT_TRUE(*e.process_observation(o));
    ASSERT_TRUE(e.has_converged);
    ASSERT_EQ(e.mode, EstimationFilterMode::Nominal);

    std::size_t k = 12;
    std::vector<EstimationFilterMode> modes;
    for (; k < 22; ++k) {
        const auto accepted = e.process_observation(after_obs[k]);
        ASSERT_TRUE(accepted) << accepted.error();
        EXPECT_FALSE(*accepted) << k;
        modes.push_back(e.mode);
    }
    // Rejections 1-4 stay Nominal, 5-9 Recovering; the 10th runs the heavy tier and adopts.
    EXPECT_EQ(modes[3], EstimationFilterMode::Nominal);
    EXPECT_EQ(modes[4], EstimationFilterMode::Recovering);
    ASSERT_EQ(refitter.calls->size(), 2u);
    for (const auto& c : *refitter.calls) {
        EXPECT_TRUE(c.reject);
        EXPECT_EQ(c.count, 10u);
        // Seeded from the estimate taken at the first rejection, which still flies the old orbit.
        ASSERT_TRUE(c.seed);
        ASSERT_EQ(c.seed->epoch, after_obs[12].epoch());
        auto old_orbit = truth();
        const auto expected = *old_orbit.get_state_at_epoch(c.seed->epoch, frames::ReferenceFrame::TEME);
        EXPECT_LT((c.seed->position.to_eigen() - expected.position.to_eigen()).norm(), 0.1);
    }
    EXPECT_FALSE((*refitter.calls)[0].maneuver);
    EXPECT_TRUE((*refitter.calls)[1].maneuver);
    // The plain fit lies far outside the last nominal estimate's covariance, so the manoeuvre
    // fit is the one replayed and adopted.
    const auto plain = refitter(BatchRefitRequest{after, {}, true, false});
    const auto m = e.plausibility_distance(*e.last_nominal_estimate,
                                           with_covariance(plain->estimate, *plain->covariance));
    ASSERT_TRUE(m) << m.error();
    EXPECT_GT(*m, e.plausibility_gate);
    ASSERT_EQ(e.last_recovery_strategy, RecoveryStrategy::Maneuver);
    EXPECT_EQ(e.last_recovery_observations_recovered, 10u);
    EXPECT_EQ(e.mode, EstimationFilterMode::Recovering);
    EXPECT_TRUE(e.rejected_run.empty());

    for (int accepted = 0; accepted < 3; ++accepted, ++k) EXPECT_TRUE(*e.process_observation(after_obs[k]));
    EXPECT_EQ(e.mode, EstimationFilterMode::Nominal);
    auto flying = after;
    const auto t = *e.filter.core.state;
    const auto estimate = *e.filter.current_estimate();
    const auto want = *flying.get_state_at_epoch(t.epoch, frames::ReferenceFrame::TEME);
    EXPECT_LT((estimate.cartesian_state->position.to_eigen() - want.position.to_eigen()).norm(), 0.05);
}

// A burst of another object's observations asks for a burn long before the run to be explained
// by a small impulse; the object was tracked until the last accepted observation, so the burn is
// searched after it and the burst needs far more than the ceiling. A real burn after that
// observation is still adopted.
TEST(AdaptiveOrbitEstimator, ManoeuvreFitsStartAfterTheLastAcceptedObservation) {
    const auto neighbour = neighbour_ahead();
    struct Case {
        const char* name;
        bodies::Satellite source;
        double along_track_offset;
        bool adopted;
    };
    const std::vector<Case> cases{
        {"cross-tagged burst", neighbour, 450.0, false},
        {"manoeuvre after the last accepted observation", after_burn(0.02), 0.0, true},
    };
    const auto before_obs = test::arc_observations(truth(), 12, SPACING, 1e-5, 0.01);
    for (const auto& c : cases) {
        const auto run_obs = test::arc_observations(c.source, 22, SPACING, 1e-5, 0.01);
        OracleRefitter refitter;
        refitter.answer = c.source;
        refitter.delta_v = 0.02;
        refitter.along_track_offset = c.along_track_offset;
        auto e = estimator(prior(0.1), refitter);
        for (const auto& o : before_obs) ASSERT_TRUE(*e.process_observation(o)) << c.name;
        std::vector<bool> accepted;
        for (std::size_t k = 12; k < 22; ++k) accepted.push_back(*e.process_observation(run_obs[k]));
        EXPECT_EQ(accepted, std::vector<bool>(10, false)) << c.name;
        ASSERT_EQ(refitter.calls->size(), 2u) << c.name;
        EXPECT_FALSE((*refitter.calls)[0].earliest_burn) << c.name;
        ASSERT_TRUE((*refitter.calls)[1].earliest_burn) << c.name;
        EXPECT_EQ(*(*refitter.calls)[1].earliest_burn, before_obs.back().epoch()) << c.name;
        EXPECT_EQ(e.last_recovery_strategy.has_value(), c.adopted) << c.name;
        EXPECT_EQ(e.rejected_run.empty(), c.adopted) << c.name;
    }
}

TEST(AdaptiveOrbitEstimator, WarmRejectionRunWithoutCandidatesClimbsTheLadder) {
    OracleRefitter refitter;  // every fit fails
    auto e = estimator(prior(0.1), refitter);
    const auto obs = test::arc_observations(truth(), 30, SPACING, 1e-5, 0.01);
    for (int k = 0; k < 6; ++k) ASSERT_TRUE(*e.process_observation(obs[k]));
    ASSERT_TRUE(e.has_converged);
    e.set_innovation_gate_chi_squared(0.0);  // every later observation is rejected
    std::vector<std::size_t> heavy_at;
    for (int k = 6; k < 26; ++k) {
        const auto calls = refitter.calls->size();
        EXPECT_FALSE(*e.process_observation(obs[k]));
        if (refitter.calls->size() > calls) heavy_at.push_back(e.consecutive_rejections);
        const auto run = e.consecutive_rejections;
        const auto want = run < 5 ? EstimationFilterMode::Nominal
                          : run < 10 ? EstimationFilterMode::Recovering
                                     : EstimationFilterMode::Failing;
        EXPECT_EQ(e.mode, want) << run;
    }
    EXPECT_EQ(heavy_at, (std::vector<std::size_t>{10, 15, 20}));
    EXPECT_LE(e.failing_inflations_used, 4u);
    ASSERT_TRUE(e.last_nominal_estimate);
    EXPECT_FALSE(e.last_recovery_strategy);

    // Three accepts in a row promote back to Nominal.
    e.set_innovation_gate_chi_squared(std::nullopt);
    for (int k = 26; k < 28; ++k) EXPECT_TRUE(*e.process_observation(obs[k]));
    EXPECT_EQ(e.mode, EstimationFilterMode::Failing);
    EXPECT_TRUE(*e.process_observation(obs[28]));
    EXPECT_EQ(e.mode, EstimationFilterMode::Nominal);
    EXPECT_TRUE(e.rejected_run.empty());
}

// The ladder widens the covariance only as far as the plausibility gate reaches: a gate of G
// after an inflation product F accepts an object about F·G Mahalanobis squared away, which must
// stay within the gate a plain re-fit is held to. Without that cap a run of a neighbour's
// observations inflates the filter until it takes the neighbour for the object.
TEST(AdaptiveOrbitEstimator, InflationOfARunStaysWithinThePlausibilityGate) {
    struct Case {
        double plausibility_gate;
        double run_inflation;  // 4^k with the largest k that keeps 4^k·GATE within the gate
    };
    const std::vector<Case> cases{{100.0, 4.0}, {1e4, 256.0}, {10.0, 1.0}};
    const auto own = test::arc_observations(truth(), 34, SPACING, 1e-5, 0.01);
    const auto other = test::arc_observations(neighbour_ahead(), 34, SPACING, 1e-5, 0.01);
    for (const auto& c : cases) {
        OracleRefitter refitter;  // no candidates: only the cheap tier acts
        auto e = estimator(prior(0.1), refitter);
        e.set_plausibility_gate(c.plausibility_gate);
        for (std::size_t k = 0; k < 12; ++k) ASSERT_TRUE(*e.process_observation(own[k]));
        const double a_variance = (*e.filter.core.state).covariance(0, 0);
        for (std::size_t k = 12; k < 31; ++k) EXPECT_FALSE(*e.process_observation(other[k])) << c.plausibility_gate;
        EXPECT_EQ(e.mode, EstimationFilterMode::Failing);
        EXPECT_DOUBLE_EQ(e.run_inflation, c.run_inflation) << c.plausibility_gate;
        // The semi-major-axis variance grows by the inflations (the propagation over the run adds
        // about 1 %).
        const double grown = (*e.filter.core.state).covariance(0, 0) / a_variance;
        EXPECT_NEAR(grown, c.run_inflation, 0.1 * c.run_inflation) << c.plausibility_gate;
        // The object's own observations are taken up again and end the run.
        for (std::size_t k = 31; k < 34; ++k) EXPECT_TRUE(*e.process_observation(own[k])) << c.plausibility_gate;
        EXPECT_EQ(e.mode, EstimationFilterMode::Nominal);
        EXPECT_EQ(e.run_inflation, 1.0);
    }
}

TEST(AdaptiveOrbitEstimator, TriggerSpanHoldsARunThatCoversTooLittleTime) {
    OracleRefitter refitter;
    auto e = estimator(prior(0.1), refitter);
    e.set_minimum_trigger_span(time::TimeSpan::from_seconds(5 * SPACING));
    const auto obs = test::arc_observations(truth(), 13, SPACING);
    for (int k = 0; k < 6; ++k) ASSERT_TRUE(*e.process_observation(obs[k]));
    e.set_innovation_gate_chi_squared(0.0);
    // The 5th rejection is only 4 spacings after the first: the count alone does not escalate.
    for (int k = 6; k < 11; ++k) EXPECT_FALSE(*e.process_observation(obs[k]));
    EXPECT_EQ(e.mode, EstimationFilterMode::Nominal);
    EXPECT_FALSE(*e.process_observation(obs[11]));
    EXPECT_EQ(e.mode, EstimationFilterMode::Recovering);
}

TEST(AdaptiveOrbitEstimator, ColdRunRefitsOverTheIncomingArcAndAdopts) {
    OracleRefitter refitter;
    refitter.answer = with_covariance(truth(), diagonal({1e-4, 1e-4, 1e-4, 1e-10, 1e-10, 1e-10}));
    // 50 km off with a 1 km prior sigma: the gate rejects from the first observation on.
    auto e = estimator(prior(50.0), refitter);
    const auto obs = test::arc_observations(truth(), 8, SPACING, 1e-5, 0.01);
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(*e.process_observation(obs[k]));
    EXPECT_EQ(e.mode, EstimationFilterMode::Recovering);  // trigger reached, too few to re-fit
    EXPECT_TRUE(refitter.calls->empty());
    EXPECT_FALSE(*e.process_observation(obs[5]));
    ASSERT_EQ(refitter.calls->size(), 1u);
    EXPECT_FALSE((*refitter.calls)[0].reject);
    EXPECT_FALSE((*refitter.calls)[0].maneuver);
    EXPECT_EQ((*refitter.calls)[0].count, 6u);
    EXPECT_EQ(e.last_recovery_strategy, RecoveryStrategy::ColdBls);
    EXPECT_EQ(e.last_recovery_observations_recovered, 6u);
    EXPECT_TRUE(e.has_converged);
    EXPECT_TRUE(e.incoming_seen.empty());
    EXPECT_EQ(e.cold_refit_attempts, 1u);
    EXPECT_TRUE(*e.process_observation(obs[6]));
}

TEST(AdaptiveOrbitEstimator, ColdLadderGivesUpAfterTwoRefits) {
    OracleRefitter refitter;  // every fit fails
    auto e = estimator(prior(50.0), refitter);
    const auto obs = test::arc_observations(truth(), 14, SPACING, 1e-5, 0.01);
    for (const auto& o : obs) EXPECT_FALSE(*e.process_observation(o));
    // Re-fits at the 6th and the 12th rejection (six new observations each), then Failing.
    ASSERT_EQ(refitter.calls->size(), 2u);
    EXPECT_FALSE((*refitter.calls)[0].maneuver);
    EXPECT_TRUE((*refitter.calls)[1].maneuver);
    EXPECT_EQ(e.cold_refit_attempts, 2u);
    EXPECT_EQ(e.mode, EstimationFilterMode::Failing);
    EXPECT_FALSE(e.has_converged);
}

TEST(AdaptiveOrbitEstimator, PlausibilityGateComparesThePositionVelocityBlocks) {
    OracleRefitter refitter;
    const auto e = estimator(prior(0.1), refitter);
    const auto sat = truth();
    // 1 km apart in x with 1 km² + 1 km² of x variance: m = 1 / 2.
    auto moved_state = *sat.cartesian_state;
    moved_state.position.x += 1.0;
    const auto moved = test::numerical_satellite("moved", moved_state);
    const std::vector<double> six{1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6};
    auto seven = six;
    seven.push_back(0.04);  // a drag axis
    struct Case {
        const char* name;
        std::vector<double> reference, candidate;
        std::optional<double> distance;
    } cases[] = {
        {"6x6 and 6x6", six, six, 0.5},
        {"7x7 reference", seven, six, 0.5},
        {"7x7 candidate", six, seven, 0.5},
        {"5x5 candidate", six, {1.0, 1.0, 1.0, 1e-6, 1e-6}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = e.plausibility_distance(with_covariance(sat, diagonal(c.reference)),
                                               with_covariance(moved, diagonal(c.candidate)));
        if (c.distance) {
            ASSERT_TRUE(m) << c.name << ": " << m.error();
            EXPECT_NEAR(*m, *c.distance, 1e-9) << c.name;
        } else {
            EXPECT_FALSE(m) << c.name;
        }
    }
    EXPECT_EQ(e.plausibility_distance(sat, with_covariance(moved, diagonal(six))).error(),
              "reference missing covariance");
}

TEST(AdaptiveOrbitEstimator, InflationStaysInsideTheEquinoctialLimits) {
    OracleRefitter refitter;
    auto e = estimator(prior(0.1), refitter);
    EXPECT_FALSE(e.inflate_covariance());  // no state yet
    Eigen::VectorXd d(6);
    d << 1.0, 1e-6, 1e-6, 1e-6, 1e-6, 2.5;
    e.filter.core.state = estimation::FilterState{test::T0, Eigen::VectorXd::Zero(6), Eigen::MatrixXd(d.asDiagonal())};
    struct Case {
        double factor, l_variance;
        bool inflates;
    } cases[] = {{4.0, 2.5, false}, {4.0, 2.0, true}, {0.5, 2.0, false}, {NAN, 2.0, false}};
    for (const auto& c : cases) {
        d(5) = c.l_variance;
        e.filter.core.state->covariance = Eigen::MatrixXd(d.asDiagonal());
        e.inflation_factor = c.factor;
        EXPECT_EQ(e.inflate_covariance(), c.inflates) << c.factor << " " << c.l_variance;
        EXPECT_DOUBLE_EQ(e.filter.core.state->covariance(5, 5), c.inflates ? c.factor * c.l_variance : c.l_variance);
    }
}

TEST(AdaptiveOrbitEstimator, RefitAcceptsOnlyUsableFits) {
    using R = estimation::BLSTerminationReason;
    using S = RecoveryStrategy;
    struct Case {
        const char* name;
        RecoveryStrategy strategy;
        R reason;
        std::optional<double> weighted_rms;
        std::optional<double> delta_v;
        double maximum_delta_v;
        bool covariance;
        bool candidate;
    } cases[] = {
        {"converged", S::Bls, R::Converged, std::nullopt, std::nullopt, 0.5, true, true},
        {"iteration limit, good fit", S::ColdBls, R::IterationLimit, 10.0, std::nullopt, 0.5, true, true},
        {"iteration limit, poor fit", S::Bls, R::IterationLimit, 10.5, std::nullopt, 0.5, true, false},
        {"iteration limit, no rms", S::Bls, R::IterationLimit, std::nullopt, std::nullopt, 0.5, true, false},
        {"damping exhausted", S::Bls, R::DampingExhausted, 1.0, std::nullopt, 0.5, true, false},
        {"stalled", S::Bls, R::Stalled, 1.0, std::nullopt, 0.5, true, false},
        {"no covariance", S::Bls, R::Converged, 1.0, std::nullopt, 0.5, false, false},
        {"manoeuvre within bound", S::Maneuver, R::Converged, 1.0, 0.4, 0.5, true, true},
        {"manoeuvre past bound", S::Maneuver, R::Converged, 1.0, 0.6, 0.5, true, false},
        {"manoeuvre with zero bound", S::ColdManeuver, R::Converged, 1.0, 0.0, 0.0, true, true},
        {"manoeuvre, tiny, zero bound", S::ColdManeuver, R::Converged, 1.0, 1e-9, 0.0, true, false},
        {"manoeuvre without delta-v", S::Maneuver, R::Converged, 1.0, std::nullopt, 0.5, true, false},
        {"manoeuvre, NaN delta-v", S::Maneuver, R::Converged, 1.0, NAN, 0.5, true, false},
    };
    const auto obs = test::arc_observations(truth(), 6, SPACING);
    for (const auto& c : cases) {
        auto e = *AdaptiveOrbitEstimator::create(prior(0.1), {}, [&](const BatchRefitRequest& r) {
            EXPECT_EQ(r.reject_bad_observations, c.strategy == S::Bls || c.strategy == S::Maneuver);
            EXPECT_EQ(r.estimate_maneuver, c.strategy == S::Maneuver || c.strategy == S::ColdManeuver);
            std::optional<elements::CartesianVector> dv;
            if (c.delta_v) dv = elements::CartesianVector{0.0, 0.0, *c.delta_v};
            std::expected<elements::CovarianceMatrix, std::string> p =
                diagonal({1e-4, 1e-4, 1e-4, 1e-10, 1e-10, 1e-10});
            if (!c.covariance) p = std::unexpected("normal matrix is not positive definite; cannot compute covariance");
            return std::expected<BatchRefitOutcome, std::string>(
                BatchRefitOutcome{c.reason, c.weighted_rms, dv, truth(), p});
        });
        e.set_maximum_candidate_delta_v(c.maximum_delta_v);
        const auto candidate = e.refit_batch(c.strategy, obs);
        EXPECT_EQ(candidate.has_value(), c.candidate) << c.name;
        if (candidate) EXPECT_TRUE(candidate->covariance) << c.name;
    }
}

TEST(AdaptiveOrbitEstimator, SettersClamp) {
    OracleRefitter refitter;
    auto e = estimator(prior(0.1), refitter);
    e.set_recovery_trigger(0);
    e.set_inflation_factor(NAN);
    e.set_plausibility_gate(-3.0);
    e.set_maximum_candidate_delta_v(NAN);
    e.set_minimum_trigger_span(time::TimeSpan::from_seconds(-5.0));
    EXPECT_EQ(e.recovery_trigger, 1u);
    EXPECT_EQ(e.inflation_factor, 1.0);
    EXPECT_EQ(e.plausibility_gate, 0.0);
    EXPECT_EQ(e.maximum_candidate_delta_v, 0.0);
    EXPECT_EQ(e.minimum_trigger_span, time::TimeSpan{});
}

}  // namespace
