#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <mutex>
#include <set>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Cholesky>

#include "../filters/filter_fixture.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/uct/refinement/candidate_refinement.hpp"
#include "estimation/uct/refinement/joined_objects.hpp"
#include "estimation/uct/refinement/pass_pairing.hpp"
#include "estimation/uct/refinement/span_partition.hpp"
#include "estimation/uct/sightings_at_once.hpp"

namespace {

using namespace tarvelo;
using estimation::FilterStepResult;
using Ids = std::vector<std::string>;

FilterStepResult step(std::vector<double> nu, Eigen::MatrixXd s, bool accepted = true) {
    FilterStepResult r;
    r.innovation = Eigen::Map<const Eigen::VectorXd>(nu.data(), static_cast<Eigen::Index>(nu.size()));
    r.innovation_covariance = std::move(s);
    r.accepted = accepted;
    return r;
}

Eigen::MatrixXd matrix(Eigen::Index n, std::vector<double> rows) {
    return Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(rows.data(), n, n);
}

// q = νᵀS⁻¹ν worked by hand: S = [[2,1],[1,2]] has S⁻¹ = [[2,-1],[-1,2]]/3; the tridiagonal
// [[2,1,0],[1,2,1],[0,1,2]] has determinant 4 and S⁻¹ = [[3,-2,1],[-2,4,-2],[1,-2,3]]/4.
TEST(CandidateRefinement, FilterPostFitChiSquaredOfHandWorkedSteps) {
    const auto d1 = step({2.0}, matrix(1, {4.0}));                                          // q 1
    const auto d2 = step({1.0, 2.0}, matrix(2, {2.0, 1.0, 1.0, 2.0}));                       // q (2-4+8)/3 = 2
    const auto d3 = step({1.0, 0.0, 1.0}, matrix(3, {2, 1, 0, 1, 2, 1, 0, 1, 2}));           // q (3+2+3)/4 = 2
    const auto d4 = step({1.0, 2.0, 1.0, 2.0}, matrix(4, {1, 0, 0, 0, 0, 4, 0, 0,            //
                                                          0, 0, 2, 1, 0, 0, 1, 2}));         // q 1+1+2 = 4
    const auto d5 = step({1.0, 1.0, 2.0, 0.0, 1.0}, matrix(5, {2, 0, 1, 0, 0, 0, 1, 0, 0, 0,  //
                                                               1, 0, 2, 0, 1, 0, 0, 0, 4, 0,  //
                                                               0, 0, 1, 0, 2}));  // channels 0, 2, 4 as above: 2; then 1 + 0: q 3
    // Angle channels: S of 1e-10 rad² variances has determinant 3e-20 and is not singular.
    const auto tiny = step({1e-5, 2e-5}, matrix(2, {2e-10, 1e-10, 1e-10, 2e-10}));  // q 2
    const auto rejected = step({100.0}, matrix(1, {1.0}), false);
    const auto singular = step({1.0, 1.0}, matrix(2, {1.0, 1.0, 1.0, 1.0}));
    const auto singular5 = step({1, 1, 1, 1, 1}, Eigen::MatrixXd::Ones(5, 5));
    const auto non_finite = step({std::nan(""), 1.0}, matrix(2, {1.0, 0.0, 0.0, 1.0}));
    const auto empty = step({}, Eigen::MatrixXd(0, 0));

    struct Case {
        const char* name;
        std::vector<FilterStepResult> steps;
        double expected;
    };
    const Case cases[] = {
        {"dimension 1", {d1}, 1.0},
        {"dimension 2", {d2}, 1.0},
        {"dimension 3", {d3}, 2.0 / 3.0},
        {"dimension 4", {d4}, 1.0},
        {"dimension 5", {d5}, 3.0 / 5.0},
        {"angle-sized S", {tiny}, 1.0},
        {"mixed, with every skip", {d1, rejected, d2, singular, d5, non_finite, singular5, empty},
         (1.0 + 2.0 + 3.0) / 8.0},
        {"all rejected", {rejected, rejected}, 0.0},
        {"all singular", {singular, singular5}, 0.0},
        {"no steps", {}, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(estimation::filter_post_fit_chi_squared(c.steps), c.expected, 1e-14) << c.name;
}

TEST(CandidateRefinement, PartitionKeepsListOrder) {
    struct Case {
        Ids ids;
        Ids rejected;
        Ids kept;
        Ids excluded;
    };
    const Case cases[] = {
        {{"c", "a", "b"}, {}, {"c", "a", "b"}, {}},
        {{"c", "a", "b", "d"}, {"d", "c", "zz"}, {"a", "b"}, {"c", "d"}},
        {{"a", "b"}, {"a", "b"}, {}, {"a", "b"}},
        {{}, {"a"}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto p = estimation::partition_observation_ids(c.ids, c.rejected);
        EXPECT_EQ(p.kept, c.kept);
        EXPECT_EQ(p.excluded, c.excluded);
    }
}

TEST(CandidateRefinement, APrioriCovarianceOfTheFilters) {
    using elements::CovarianceType;
    using frames::ReferenceFrame;
    // Without a covariance: diag(100 km², 0.1² (km/s)²), inertial in the state's frame.
    for (const auto [frame, type] : {std::pair{ReferenceFrame::TEME, CovarianceType::InertialTeme},
                                     std::pair{ReferenceFrame::J2000, CovarianceType::InertialJ2000},
                                     std::pair{ReferenceFrame::GCRS, CovarianceType::InertialGcrs}}) {
        auto state = test::LEO_TRUTH;
        state.reference_frame = frame;
        const auto p = estimation::refinement_a_priori_covariance(test::numerical_satellite("s", state));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->covariance_type, type);
        Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(6, 6);
        expected.diagonal() << 100.0, 100.0, 100.0, 0.010000000000000002, 0.010000000000000002, 0.010000000000000002;
        EXPECT_EQ(p->matrix, expected);
    }
    auto fixed = test::LEO_TRUTH;
    fixed.reference_frame = ReferenceFrame::ITRF;
    EXPECT_FALSE(estimation::refinement_a_priori_covariance(test::numerical_satellite("f", fixed)));
    EXPECT_FALSE(estimation::refinement_a_priori_covariance(bodies::Satellite::from_tle(test::iss_tle())));

    // Its own covariance, whatever its type, is kept.
    auto own = test::numerical_satellite("o", test::LEO_TRUTH);
    own.covariance = elements::CovarianceMatrix{Eigen::MatrixXd::Identity(6, 6) * 4.0, CovarianceType::Relative};
    EXPECT_EQ(estimation::refinement_a_priori_covariance(own), own.covariance);
}

TEST(CandidateRefinement, FilterSettingsFromTheConfig) {
    struct Case {
        estimation::InnovationGateEscalation given;
        std::uint64_t window;
        double trigger_fraction;
    };
    const Case cases[] = {
        {{.window = 10, .trigger_fraction = 0.0}, 10, 0.8},
        {{.window = 10, .trigger_fraction = -1.0}, 10, 0.8},
        {{.window = 10, .trigger_fraction = 1.5}, 10, 1.0},
        {{.window = 0, .trigger_fraction = 0.5}, 1, 0.5},
    };
    for (const auto& c : cases) {
        estimation::UCTRefinementConfig config;
        config.innovation_gate_chi_squared = 9.0;
        config.innovation_gate_escalation = c.given;
        auto core = *estimation::KalmanFilterCore::create({}, test::numerical_satellite("s", test::LEO_TRUTH));
        core.rejection_window = {true, true};
        core.episode_rungs = 2;
        estimation::apply_refinement_config(core, config, false);
        ASSERT_TRUE(core.innovation_gate_escalation);
        EXPECT_EQ(core.innovation_gate_escalation->window, c.window);
        EXPECT_EQ(core.innovation_gate_escalation->trigger_fraction, c.trigger_fraction);
        EXPECT_EQ(core.innovation_gate_chi_squared, 9.0);
        EXPECT_TRUE(core.rejection_window.empty());
        EXPECT_EQ(core.episode_rungs, 0u);
        EXPECT_FALSE(core.skip_failed_updates);
    }
    // The defaults: no gate and no escalation (the filter's own default escalation is removed);
    // the unscented filter skips failed updates.
    auto core = *estimation::KalmanFilterCore::create({}, test::numerical_satellite("s", test::LEO_TRUTH));
    estimation::apply_refinement_config(core, {}, true);
    EXPECT_FALSE(core.innovation_gate_chi_squared || core.innovation_gate_escalation);
    EXPECT_TRUE(core.skip_failed_updates);
    EXPECT_EQ(core.process_noise.dimension(), 6u);
    // Parameter flags bring a process noise of the state's length.
    for (const auto [drag, srp] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        estimation::UCTRefinementConfig config;
        config.estimate_drag = drag;
        config.estimate_srp = srp;
        estimation::apply_refinement_config(core, config, false);
        EXPECT_EQ(static_cast<Eigen::Index>(core.process_noise.dimension()), core.state_dimension());
    }
}


// ---- refine_candidate ---------------------------------------------------------------------

// 24 range and angle observations of the point-mass truth every 120 s, in three tracklets of
// eight whose byte order is not their time order, with seeded noise at `noise` times the
// sensor sigmas (1e-5 rad, 10 m).
struct SpanFixture {
    std::vector<bodies::Observation> observations;  // in time order
    estimation::ObservationsByTracklet by_tracklet;
    estimation::UCTCandidateSpan span;

    SpanFixture(double noise, std::uint64_t seed, const bodies::Satellite& truth = test::numerical_satellite(
                                                                                     "truth", test::LEO_TRUTH)) {
        observations = test::arc_observations(truth, 24, 120.0, 1e-5, 0.01);
        std::mt19937_64 rng(seed);
        std::normal_distribution<double> n(0.0, noise);
        for (auto& o : observations) {
            auto& e = o.topocentric_state.elements;
            *e.right_ascension += 1e-5 / std::cos(*e.declination) * n(rng);
            *e.declination += 1e-5 * n(rng);
            *e.range += 0.01 * n(rng);
        }
        const char* names[] = {"b-first", "a-second", "c-third"};
        for (std::size_t k = 0; k < observations.size(); ++k) by_tracklet[names[k / 8]].push_back(observations[k]);
        span.id = "uct-0000000000000001";
        span.tracklet_ids = {"a-second", "b-first", "c-third"};
    }

    // Observation ids in the span's member order: the second tracklet's, then the first's, then the third's.
    [[nodiscard]] Ids member_order_ids() const {
        Ids ids;
        for (const auto& t : span.tracklet_ids)
            for (const auto& o : by_tracklet.at(t)) ids.push_back(o.id);
        return ids;
    }
};

// The truth at T0 displaced by 1 km and 1 m/s: a seed as rough as an IOD solution.
bodies::Satellite rough_seed() {
    auto s = test::LEO_TRUTH;
    s.position.x += 1.0;
    s.velocity->y -= 1e-3;
    return test::numerical_satellite("seed", s);
}

Eigen::Matrix<double, 6, 1> state_vector(const elements::CartesianState& s) {
    Eigen::Matrix<double, 6, 1> x;
    x << s.position.to_eigen(), s.velocity->to_eigen();
    return x;
}

elements::CartesianState state_at(bodies::Satellite satellite, const time::ModifiedJulianDate& epoch) {
    return *satellite.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
}

// The weighted residuals (observed minus predicted over the sensor sigma, right ascension
// scaled by cos δ) of the Cartesian TEME state x at `epoch`, flown by the fixture's integrator.
Eigen::VectorXd weighted_residuals(const std::vector<bodies::Observation>& obs, const Eigen::Matrix<double, 6, 1>& x,
                                   const time::ModifiedJulianDate& epoch) {
    elements::CartesianState state{epoch, elements::CartesianVector::from_eigen(x.head<3>()),
                                   elements::CartesianVector::from_eigen(x.tail<3>()), std::nullopt,
                                   frames::ReferenceFrame::TEME};
    auto probe = estimation::BatchLeastSquares::create(obs, test::numerical_satellite("probe", state));
    probe.set_output_type(elements::KeplerianType::Osculating);
    const auto r = probe.residuals();
    Eigen::VectorXd out(3 * static_cast<Eigen::Index>(obs.size()));
    for (std::size_t k = 0; k < obs.size(); ++k) {
        const auto i = static_cast<Eigen::Index>(3 * k);
        out[i] = *(*r)[k].right_ascension * std::cos(*obs[k].topocentric_state.elements.declination) / 1e-5;
        out[i + 1] = *(*r)[k].declination / 1e-5;
        out[i + 2] = *(*r)[k].range / 0.01;
    }
    return out;
}

// The batch refinement minimises Σ ((observed - predicted) / σ)²: a plain Gauss-Newton on the
// same residuals with a central-difference Jacobian in Cartesian coordinates lands on the same
// state at the last epoch. (The least-squares oracle of the batch solver's own test is scipy's;
// this stage has no Python entry, so the restatement runs here.) The noise is 1 % of the
// sigmas: the solver stops at a relative gradient of 1e-3, which then lies well inside 1e-9.
TEST(CandidateRefinement, BatchRefinementEqualsAGaussNewtonRestatement) {
    const SpanFixture f(0.01, 11);
    const auto candidate = estimation::refine_candidate(f.span, rough_seed(), f.by_tracklet,
                                                        estimation::UCTRefinementMethod::BLS, {});
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->associated_observation_ids, f.member_order_ids());
    EXPECT_TRUE(candidate->excluded_observation_ids.empty());
    EXPECT_FALSE(candidate->recovered_satellite_id || candidate->validity_report);

    const auto t_end = f.observations.back().epoch();
    const auto x_bls = state_vector(state_at(candidate->satellite, t_end));
    Eigen::Matrix<double, 6, 1> x = x_bls;
    x.head<3>().array() += 0.05;
    x.tail<3>().array() -= 5e-5;
    const double steps[] = {1e-3, 1e-3, 1e-3, 1e-6, 1e-6, 1e-6};
    for (int iteration = 0; iteration < 8; ++iteration) {
        const Eigen::VectorXd r = weighted_residuals(f.observations, x, t_end);
        Eigen::MatrixXd j(r.size(), 6);
        for (int c = 0; c < 6; ++c) {
            auto up = x, down = x;
            up[c] += steps[c];
            down[c] -= steps[c];
            j.col(c) = (weighted_residuals(f.observations, up, t_end) - weighted_residuals(f.observations, down, t_end)) /
                       (2 * steps[c]);
        }
        const Eigen::Matrix<double, 6, 1> delta = -(j.transpose() * j).ldlt().solve(j.transpose() * r);
        x += delta;
        if (delta.head<3>().norm() < 1e-9 && delta.tail<3>().norm() < 1e-12) break;
    }
    EXPECT_LT((x_bls.head<3>() - x.head<3>()).norm() / x.head<3>().norm(), 1e-9);
    EXPECT_LT((x_bls.tail<3>() - x.tail<3>()).norm() / x.tail<3>().norm(), 1e-9);
    // χ² is the square of the weighted RMS, that of the common minimum.
    const Eigen::VectorXd r = weighted_residuals(f.observations, x, t_end);
    EXPECT_NEAR(candidate->post_fit_chi_squared, r.squaredNorm() / static_cast<double>(r.size()),
                1e-5 * candidate->post_fit_chi_squared);
}

TEST(CandidateRefinement, CandidatesThatAreDropped) {
    using estimation::UCTRefinementMethod;
    const SpanFixture f(1.0, 3);
    auto unknown = f.span;
    unknown.tracklet_ids = {"nowhere", "nor-here"};
    estimation::UCTRefinementConfig one_step;
    one_step.max_iterations = 1;  // a 1 km seed needs more: the solve ends on the iteration limit
    auto fixed_frame = test::LEO_TRUTH;
    fixed_frame.reference_frame = frames::ReferenceFrame::ITRF;
    struct Case {
        const char* name;
        estimation::UCTCandidateSpan span;
        bodies::Satellite seed;
        UCTRefinementMethod method;
        estimation::UCTRefinementConfig config;
    };
    const Case cases[] = {
        {"unknown members, BLS", unknown, rough_seed(), UCTRefinementMethod::BLS, {}},
        {"unknown members, EKF", unknown, rough_seed(), UCTRefinementMethod::EKF, {}},
        {"iteration limit", f.span, rough_seed(), UCTRefinementMethod::BLS, one_step},
        {"no Cartesian seed, UKF", f.span, bodies::Satellite::from_tle(test::iss_tle()), UCTRefinementMethod::UKF, {}},
        {"Earth-fixed seed, EKF", f.span, test::numerical_satellite("itrf", fixed_frame), UCTRefinementMethod::EKF, {}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(estimation::refine_candidate(c.span, c.seed, f.by_tracklet, c.method, c.config)) << c.name;
    // Some members known: their observations alone are refined.
    auto partial = f.span;
    partial.tracklet_ids = {"a-second", "nowhere", "c-third"};
    const auto candidate = estimation::refine_candidate(partial, rough_seed(), f.by_tracklet, UCTRefinementMethod::BLS, {});
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->associated_observation_ids.size(), 16u);
}

// Two 500-sigma range outliers, one in each of the first two tracklets by time: the batch
// solver sheds both, and the excluded list follows the span's member order, not time order.
TEST(CandidateRefinement, ShedObservationsOfTheBatchFit) {
    SpanFixture f(1.0, 7);
    for (const auto& [tracklet, k] : {std::pair{"b-first", 3}, std::pair{"a-second", 2}})
        *f.by_tracklet[tracklet][k].topocentric_state.elements.range += 5.0;
    const std::string early = f.by_tracklet["b-first"][3].id, late = f.by_tracklet["a-second"][2].id;
    estimation::UCTRefinementConfig config;
    config.reject_bad_observations = true;
    const auto candidate =
        estimation::refine_candidate(f.span, rough_seed(), f.by_tracklet, estimation::UCTRefinementMethod::BLS, config);
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->excluded_observation_ids, (Ids{late, early}));
    auto kept = f.member_order_ids();
    std::erase_if(kept, [&](const std::string& id) { return id == early || id == late; });
    EXPECT_EQ(candidate->associated_observation_ids, kept);
    EXPECT_GT(candidate->post_fit_chi_squared, 0.5);
    EXPECT_LT(candidate->post_fit_chi_squared, 2.0);
}

// The filters on a range outlier: ungated, every step is accepted and the outlier's 500 sigma
// fail the chi-square test, so there is no candidate; gated at 9, the outlier alone is shed;
// gated below every innovation, everything is shed and no channel is left to check the orbit:
// no candidate.
TEST(CandidateRefinement, FilterGateDecidesTheShedObservations) {
    SpanFixture f(1.0, 5);
    *f.by_tracklet["a-second"][4].topocentric_state.elements.range += 5.0;
    const std::string outlier = f.by_tracklet["a-second"][4].id;
    auto seed = rough_seed();
    Eigen::VectorXd variances(6);
    variances << 1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6;
    seed.covariance = elements::CovarianceMatrix{variances.asDiagonal(), elements::CovarianceType::InertialTeme};
    for (const auto method : {estimation::UCTRefinementMethod::EKF, estimation::UCTRefinementMethod::UKF}) {
        SCOPED_TRACE(to_string(method));
        const char* refused = nullptr;
        EXPECT_FALSE(estimation::refine_candidate(f.span, seed, f.by_tracklet, method, {}, &refused));
        EXPECT_STREQ(refused, estimation::REFINED_MISFIT);

        estimation::UCTRefinementConfig gated;
        gated.innovation_gate_chi_squared = 9.0;
        const auto shed = estimation::refine_candidate(f.span, seed, f.by_tracklet, method, gated);
        ASSERT_TRUE(shed);
        EXPECT_EQ(shed->excluded_observation_ids, Ids{outlier});
        EXPECT_EQ(shed->associated_observation_ids.size(), 23u);
        EXPECT_GT(shed->post_fit_chi_squared, 0.0);

        gated.innovation_gate_chi_squared = 1e-12;
        const char* unchecked = nullptr;
        EXPECT_FALSE(estimation::refine_candidate(f.span, seed, f.by_tracklet, method, gated, &unchecked));
        EXPECT_STREQ(unchecked, estimation::REFINED_UNCHECKED);
    }
}

// Seeds drawn about the truth from their own covariance (0.5 km, 0.5 m/s), twelve observations
// at the sensor sigmas: the normalised estimation error squared of the refined state against
// its covariance, summed over 30 runs, lies in the two-sided 99 % band of χ²(180), 134.88 to
// 232.62 (scipy.stats.chi2.ppf(0.005 and 0.995, 180)). The batch fit ignores the seed's
// covariance: its own comes from the fit, never the seed's 0.5 km.
TEST(CandidateRefinement, FilterRefinementsAreConsistentWithTheirCovariance) {
    const auto truth = test::numerical_satellite("truth", test::LEO_TRUTH);
    const auto obs = test::arc_observations(truth, 12, 120.0, 1e-5, 0.01);
    constexpr int RUNS = 30;
    Eigen::Matrix<double, 6, 1> sigmas;
    sigmas << 0.5, 0.5, 0.5, 5e-4, 5e-4, 5e-4;
    for (const auto method : {estimation::UCTRefinementMethod::EKF, estimation::UCTRefinementMethod::UKF,
                              estimation::UCTRefinementMethod::BLS}) {
        SCOPED_TRACE(to_string(method));
        std::mt19937_64 rng(20261214);
        std::normal_distribution<double> n(0.0, 1.0);
        double nees = 0.0;
        for (int run = 0; run < RUNS; ++run) {
            estimation::ObservationsByTracklet by_tracklet{{"t", obs}};
            for (auto& o : by_tracklet["t"]) {
                auto& e = o.topocentric_state.elements;
                *e.right_ascension += 1e-5 / std::cos(*e.declination) * n(rng);
                *e.declination += 1e-5 * n(rng);
                *e.range += 0.01 * n(rng);
            }
            auto start = test::LEO_TRUTH;
            Eigen::Matrix<double, 6, 1> offset;
            for (auto& v : offset) v = n(rng);
            offset = offset.cwiseProduct(sigmas);
            start.position = elements::CartesianVector::from_eigen(start.position.to_eigen() + offset.head<3>());
            start.velocity = elements::CartesianVector::from_eigen(start.velocity->to_eigen() + offset.tail<3>());
            auto seed = test::numerical_satellite("seed", start);
            seed.covariance = elements::CovarianceMatrix{Eigen::MatrixXd(sigmas.cwiseAbs2().asDiagonal()),
                                                         elements::CovarianceType::InertialTeme};
            estimation::UCTCandidateSpan span;
            span.tracklet_ids = {"t"};
            const auto candidate = estimation::refine_candidate(span, seed, by_tracklet, method, {});
            ASSERT_TRUE(candidate);
            const auto& estimate = *candidate->satellite.cartesian_state;
            ASSERT_TRUE(candidate->satellite.covariance);
            const auto& p = candidate->satellite.covariance->matrix;
            const Eigen::Matrix<double, 6, 1> e = state_vector(estimate) - state_vector(state_at(truth, estimate.epoch));
            nees += e.dot(p.topLeftCorner<6, 6>().ldlt().solve(e));
        }
        EXPECT_GT(nees, 134.88);
        EXPECT_LT(nees, 232.62);
    }
}

// Drag and SRP in the filter state: the refinement runs (with a process noise that covers the
// state) instead of failing every candidate.
TEST(CandidateRefinement, FiltersEstimateForceParameters) {
    const SpanFixture f(1.0, 9);
    estimation::UCTRefinementConfig config;
    config.estimate_drag = config.estimate_srp = true;
    for (const auto method : {estimation::UCTRefinementMethod::EKF, estimation::UCTRefinementMethod::UKF})
        EXPECT_TRUE(estimation::refine_candidate(f.span, rough_seed(), f.by_tracklet, method, config))
            << to_string(method);
}

// The stage entry: every span refined in order, nothing where its fit fails, the same records as
// one at a time; spans and seeds must pair up.
TEST(CandidateRefinement, StageRefinesInCandidateOrder) {
    using estimation::UCTRefinementMethod;
    const SpanFixture f(1.0, 13);
    auto unknown = f.span;
    unknown.tracklet_ids = {"nowhere"};
    auto short_span = f.span;
    short_span.tracklet_ids = {"c-third", "a-second"};
    const std::vector<estimation::UCTCandidateSpan> spans{f.span, unknown, short_span};
    const std::vector<bodies::Satellite> seeds(3, rough_seed());
    const auto refined = estimation::refine_spans(spans, seeds, f.by_tracklet, UCTRefinementMethod::BLS, {}, {});
    ASSERT_EQ(refined.size(), 3u);
    EXPECT_FALSE(refined[1]);
    for (const std::size_t k : {0u, 2u}) {
        const auto single = estimation::refine_candidate(spans[k], seeds[0], f.by_tracklet, UCTRefinementMethod::BLS, {});
        ASSERT_TRUE(single && refined[k]);
        EXPECT_EQ(refined[k]->associated_observation_ids, single->associated_observation_ids);
        EXPECT_EQ(refined[k]->post_fit_chi_squared, single->post_fit_chi_squared);
        EXPECT_EQ(refined[k]->satellite.cartesian_state->position, single->satellite.cartesian_state->position);
    }
    EXPECT_TRUE(estimation::refine_spans({}, {}, f.by_tracklet, UCTRefinementMethod::BLS, {}, {}).empty());
    EXPECT_THROW((void)estimation::refine_spans(spans, std::span(seeds).first(2), f.by_tracklet,
                                                UCTRefinementMethod::BLS, {}, {}),
                 std::logic_error);
}

// A span whose seed fails is refined from its fallback seeds in order until one converges; the
// fallback is asked only for spans whose own seed failed, and a span that no seed serves is lost.
TEST(CandidateRefinement, FailedSeedsFallBackInOrder) {
    using estimation::UCTRefinementMethod;
    const SpanFixture f(1.0, 17);
    auto unknown = f.span;
    unknown.tracklet_ids = {"nowhere"};
    const bodies::Satellite stateless;  // nothing to solve from
    const std::vector<estimation::UCTCandidateSpan> spans{f.span, f.span, unknown, f.span};
    const std::vector<bodies::Satellite> seeds{stateless, rough_seed(), rough_seed(), stateless};
    std::mutex mutex;
    std::set<std::size_t> asked;
    const estimation::FallbackSeeds fallback = [&](std::size_t i) {
        const std::lock_guard lock(mutex);
        asked.insert(i);
        return i == 0 ? std::vector<bodies::Satellite>{stateless, rough_seed()} : std::vector<bodies::Satellite>{stateless};
    };
    const auto refined = estimation::refine_spans(spans, seeds, f.by_tracklet, UCTRefinementMethod::BLS, {}, fallback);
    ASSERT_EQ(refined.size(), 4u);
    EXPECT_EQ(asked, (std::set<std::size_t>{0, 2, 3}));
    ASSERT_TRUE(refined[0] && refined[1]);
    EXPECT_EQ(refined[0]->satellite.cartesian_state->position, refined[1]->satellite.cartesian_state->position);
    EXPECT_EQ(refined[0]->associated_observation_ids, refined[1]->associated_observation_ids);
    EXPECT_FALSE(refined[2]);
    EXPECT_FALSE(refined[3]);
    // Without fallback seeds the first span is lost too.
    EXPECT_FALSE(estimation::refine_spans(spans, seeds, f.by_tracklet, UCTRefinementMethod::BLS, {}, {})[0]);
}

}  // namespace

namespace {

// ---- two objects in one span -------------------------------------------------------------

// A crowded GEO slot: two objects `dm` deg apart in mean anomaly. A span joins two tracklets of
// the first from one site with a tracklet of its neighbour from another site, before, between or
// after them; beside it are the first object's own candidate, from five of its other tracklets
// over both sites and the whole interval, and the neighbour's, from three of its own. The joined
// span is refused or its covariance covers the error of its orbit against one of the objects
// (position Mahalanobis distance within chi-square(3) at 99.9 %, 16.27), whether its own fit shows
// the join (the tracklets far apart in time) or not (close in time: only the first object's own
// orbit shows it). A span of one object (dm 0) in the same geometry is kept whole and covers its
// error, and so are the objects' own candidates.
TEST(CandidateRefinement, ASpanOfTwoObjectsIsRefusedOrCoversItsError) {
    struct Case {
        double dm;      // deg
        double second;  // start of the first object's second tracklet [s]
        double other;   // start of the neighbour's tracklet [s]
    };
    const Case cases[] = {{0.02, 3600.0, 10800.0}, {0.02, 7200.0, 10800.0}, {0.05, 1800.0, 10800.0},
                          {0.05, 3600.0, -7200.0}, {0.1, 1800.0, -7200.0},  {0.0, 3600.0, 10800.0},
                          {0.0, 1800.0, -7200.0},
                          // fit one orbit with chi-square 1.3-1.5 and 30-230 sigma off both objects
                          {0.02, 1800.0, 10800.0}, {0.02, 2700.0, 10800.0}, {0.02, 1800.0, -7200.0},
                          {0.02, 3600.0, -7200.0}, {0.02, 1800.0, 5400.0}, {0.02, 1800.0, -3600.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dm " << c.dm << ", second " << c.second << ", other " << c.other);
        const auto first = test::kepler_state(42164.0, 2e-4, 0.05, 80.0, 10.0, test::T0);
        const auto second = test::kepler_state(42164.0, 2e-4, 0.05, 80.0, 10.0 + c.dm, test::T0);
        const double slot = std::atan2(first.position.y, first.position.x);
        std::mt19937_64 rng(61);
        const auto a = test::numerical_satellite("a", first), b = test::numerical_satellite("b", second);
        estimation::ObservationsByTracklet by_tracklet;
        by_tracklet["a-1"] = test::angles_tracklet(a, "east", slot + 0.3, 0.0, 4, rng);
        by_tracklet["a-2"] = test::angles_tracklet(a, "east", slot + 0.3, c.second, 4, rng);
        by_tracklet["b-1"] = test::angles_tracklet(b, "west", slot - 0.4, c.other, 4, rng);
        const double own[] = {-10800.0, -5400.0, 5400.0, 9000.0, 14400.0};
        for (std::size_t k = 0; k < std::size(own); ++k)
            by_tracklet["a-own-" + std::to_string(k)] = test::angles_tracklet(a, k % 2 ? "east" : "west",
                                                                       slot + (k % 2 ? 0.3 : -0.4), own[k], 4, rng);
        const double neighbour[] = {-9000.0, 3000.0, 12600.0};
        for (std::size_t k = 0; k < std::size(neighbour); ++k)
            by_tracklet["b-own-" + std::to_string(k)] = test::angles_tracklet(
                b, k % 2 ? "east" : "west", slot + (k % 2 ? 0.3 : -0.4), neighbour[k], 4, rng);
        std::vector<estimation::UCTCandidateSpan> spans(3);
        spans[0].id = "uct-0000000000000002";
        spans[0].tracklet_ids = {"a-1", "a-2", "b-1"};
        spans[1].id = "uct-0000000000000003";
        spans[1].tracklet_ids = {"a-own-0", "a-own-1", "a-own-2", "a-own-3", "a-own-4"};
        spans[2].id = "uct-0000000000000004";
        spans[2].tracklet_ids = {"b-own-0", "b-own-1", "b-own-2"};
        auto seed = first;
        seed.position.x += 20.0;
        seed.velocity->y += 1e-3;
        const std::vector<bodies::Satellite> seeds(3, test::numerical_satellite("seed", seed));
        auto refined = estimation::refine_spans(spans, seeds, by_tracklet, estimation::UCTRefinementMethod::BLS, {}, {});
        const bool emitted = refined[0].has_value();
        const auto dropped = estimation::separate_joined_objects(refined, spans, by_tracklet,
                                                                 estimation::UCTRefinementMethod::BLS, {});
        if (c.dm == 0.0 && refined[0]) EXPECT_EQ(refined[0]->associated_observation_ids.size(), 12u);
        ASSERT_TRUE(refined[1] && refined[2]) << "the objects' own candidates are kept";
        EXPECT_EQ(refined[1]->associated_observation_ids.size(), 20u);
        EXPECT_EQ(refined[2]->associated_observation_ids.size(), 12u);
        EXPECT_EQ(dropped, emitted && !refined[0] ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
        for (const auto& candidate : refined) {
            if (!candidate) {
                EXPECT_NE(c.dm, 0.0) << "a span of one object is refused";
                continue;
            }
            ASSERT_TRUE(candidate->satellite.covariance);
            const auto epoch = candidate->satellite.cartesian_state->epoch;
            const Eigen::Matrix3d p = candidate->satellite.covariance->matrix.topLeftCorner<3, 3>();
            double closest = std::numeric_limits<double>::infinity();
            for (const auto& truth : {a, b}) {
                const Eigen::Vector3d e = state_at(candidate->satellite, epoch).position.to_eigen() -
                                          state_at(truth, epoch).position.to_eigen();
                closest = std::min(closest, e.dot(p.ldlt().solve(e)));
            }
            EXPECT_LE(closest, 16.27) << "chi-square " << candidate->post_fit_chi_squared;
        }
    }
}

}  // namespace

namespace {

// ---- what a candidate must be ------------------------------------------------------------

// Twelve angle-and-range detections, `spacing` s apart from two sites, of an orbit flown
// numerically, in tracklets of `per_tracklet`, with seeded noise of `scatter` times the sensors'
// stated noise; refined from the truth displaced by 1 km and 1 m/s. A converged fit is a
// candidate only when its orbit is closed, its perigee radius is at least 6300 km and its
// chi-square passes: an orbit whose perigee lies inside the Earth (seen near apogee) and
// detections scattered five times their stated noise over 11 minutes converge, and are refused
// with their reason; 1.6 times the stated noise (an orbit model that misses a true object),
// whose chi-square is past the point, is not. Over two hours (more than a revolution) the force
// model's own error, up to 5 km, is allowed beside the noise: five times the stated angle noise
// (50 m at 1000 km) lies within it. Three of them without their ranges (six channels for six
// unknowns) fit an orbit exactly whoever they belong to, so nothing checks it: refused; four are
// checked.
TEST(CandidateRefinement, ACandidateIsAClosedOrbitAboveThePerigeeFloorThatFitsItsDetections) {
    struct Case {
        const char* name;
        elements::CartesianState truth;
        double scatter;
        std::size_t per_tracklet;
        const char* refused;
        double spacing = 60.0;  // s
        int count = 12;
        bool angles_only = false;
    };
    const Case cases[] = {
        {"one object", test::LEO_TRUTH, 1.0, 4, nullptr},
        {"one object, noise understated", test::LEO_TRUTH, 1.6, 12, nullptr},
        {"perigee inside the Earth", test::kepler_state(6600.0, 0.05, 51.6, 40.0, 165.0, test::T0), 1.0, 4,
         estimation::REFINED_BELOW_PERIGEE_FLOOR},
        {"five times the stated noise", test::LEO_TRUTH, 5.0, 12, estimation::REFINED_MISFIT},
        {"two hours at five times the stated noise", test::LEO_TRUTH, 5.0, 12, nullptr, 600.0},
        {"four angles-only detections", test::LEO_TRUTH, 1.0, 4, nullptr, 60.0, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto observations = test::arc_observations(test::numerical_satellite("truth", c.truth), c.count, c.spacing);
        std::mt19937_64 rng(23);
        std::normal_distribution<double> n(0.0, c.scatter);
        estimation::ObservationsByTracklet by_tracklet;
        estimation::UCTCandidateSpan span;
        span.id = "uct-0000000000000005";
        for (std::size_t k = 0; k < observations.size(); ++k) {
            auto& e = observations[k].topocentric_state.elements;
            *e.right_ascension += 1e-5 / std::cos(*e.declination) * n(rng);
            *e.declination += 1e-5 * n(rng);
            *e.range += 0.01 * n(rng);
            if (c.angles_only) e.range.reset();
            const std::string tracklet = "t" + std::to_string(k / c.per_tracklet);
            if (by_tracklet[tracklet].empty()) span.tracklet_ids.push_back(tracklet);
            by_tracklet[tracklet].push_back(observations[k]);
        }
        auto seed = c.truth;
        if (!c.angles_only) {  // an exact angles-only fit starts where IOD put it: on its detections
            seed.position.x += 1.0;
            seed.velocity->y -= 1e-3;
        }
        const char* refused = nullptr;
        const auto candidate = estimation::refine_candidate(span, test::numerical_satellite("seed", seed), by_tracklet,
                                                            estimation::UCTRefinementMethod::BLS, {}, &refused);
        EXPECT_EQ(candidate.has_value(), c.refused == nullptr);
        EXPECT_STREQ(refused, c.refused);
        // The same span through refine_spans lists the reason beside its missing candidate.
        std::vector<const char*> reasons;
        const std::vector<estimation::UCTCandidateSpan> spans{span};
        const std::vector<bodies::Satellite> seeds{test::numerical_satellite("seed", seed)};
        const auto refined = estimation::refine_spans(spans, seeds, by_tracklet, estimation::UCTRefinementMethod::BLS,
                                                      {}, {}, &reasons);
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(refined[0].has_value(), c.refused == nullptr);
        EXPECT_STREQ(reasons[0], c.refused);
    }
}


// ---- a join of grown candidates ----------------------------------------------------------

// Noise-free detections of `truth` (flown by a copy) from an equatorial site at `longitude` rad,
// `count` of them 30 s apart from `start` s: a radar's (0.02 deg, 25 m) or a telescope's (2 arcsec,
// its angles only).
std::vector<bodies::Observation> pass_of(const bodies::Satellite& truth, bool radar, double longitude, double start,
                                         int count) {
    const double angular_noise = radar ? 0.02 * std::numbers::pi / 180.0 : 2.0 * 4.848136811095359e-6;
    const auto sensor = test::arc_sensor(radar ? "radar" : "telescope", angular_noise, 0.025);
    bodies::Satellite flying = truth;
    std::vector<bodies::Observation> out;
    for (int k = 0; k < count; ++k) {
        const auto epoch = test::at(start + 30.0 * k);
        const auto state = *flying.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
        elements::TopocentricElements el;
        el.right_ascension = el.declination = el.range = 0.0;
        auto o = bodies::Observation::make(sensor, {epoch, el, frames::ReferenceFrame::TEME,
                                                    test::site_state(longitude, epoch)});
        const auto h = bodies::measurement_partials(o, state, false);
        o.topocentric_state.elements.right_ascension = h->values[0];
        o.topocentric_state.elements.declination = h->values[1];
        if (radar)
            o.topocentric_state.elements.range = h->values[2];
        else
            o.topocentric_state.elements.range.reset();
        out.push_back(std::move(o));
    }
    return out;
}

// The truth moved `km` along its track at T0.
bodies::Satellite along_track(double km) {
    auto s = test::LEO_TRUTH;
    const Eigen::Vector3d along = s.velocity->to_eigen().normalized() * km;
    s.position = elements::CartesianVector::from_eigen(s.position.to_eigen() + along);
    return test::numerical_satellite("along", s);
}

// Two radar passes of one object two revolutions apart and a telescope pass between them, as the
// pipeline's last join holds them: one piece per candidate and sensor pass, the telescope pass in
// two pieces. The telescope sees the object 1 km off the orbit that flies through the radar
// passes (an object drifting from the flown orbit; tens of times the telescope's noise, within
// the radar's): as a join of grown candidates it is one object's candidate, while a span of
// tracklets holds the telescope to its stated noise and is refused. When the telescope pass's
// second half is a neighbour's, flying 3 km further along (hundreds of times the telescope's
// noise), the join is refused: one orbit correction does not step from one object to the other
// within a pass.
TEST(CandidateRefinement, AJoinOfGrownCandidatesAllowsATelescopePassTheModelErrorOfItsArcseconds) {
    struct Case {
        const char* name;
        double second_half_km;
        bool joins_grown_candidates;
        bool kept;
    };
    const Case cases[] = {{"a span of tracklets", 1.0, false, false},
                          {"a join of grown candidates", 1.0, true, true},
                          {"a join taking a neighbour's half pass", 4.0, true, false}};
    const auto truth = test::numerical_satellite("truth", test::LEO_TRUTH);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        estimation::ObservationsByTracklet pieces;
        pieces["0/radar/0"] = pass_of(truth, true, 0.4, 60.0, 10);
        pieces["0/radar/1"] = pass_of(truth, true, 0.4, 11400.0, 10);
        pieces["1/telescope/0"] = pass_of(along_track(1.0), false, 1.2, 5700.0, 8);
        pieces["2/telescope/0"] = pass_of(along_track(c.second_half_km), false, 1.2, 5940.0, 8);
        estimation::UCTCandidateSpan span;
        span.id = "uct-0000000000000006";
        span.tracklet_ids = {"0/radar/0", "0/radar/1", "1/telescope/0", "2/telescope/0"};
        const auto candidate = estimation::refine_candidate(span, rough_seed(), pieces,
                                                            estimation::UCTRefinementMethod::BLS, {}, nullptr,
                                                            c.joins_grown_candidates);
        ASSERT_EQ(candidate.has_value(), c.kept);
        if (candidate) EXPECT_EQ(candidate->associated_observation_ids.size(), 36u);
    }
}
}  // namespace

namespace {

// ---- a span of several objects split into one orbit each --------------------------------

// Objects of one plane, `offsets` degrees of mean anomaly apart, each seen in five four-shot
// tracklets from two equatorial sites, all joined in one span: GEO neighbours in one slot (0.05 deg:
// 37 km, some 400 times the one-arcsecond noise) over six hours, and a LEO train a few degrees apart
// over two revolutions. No one orbit fits them all, while any two tracklets of two neighbours fit
// some orbit; the span splits into one candidate per object, each holding that object's
// observations and no other's, from a seed 20 km and 1 m/s off the first member's object.
TEST(SpanPartition, NeighboursInOnePlaneGiveOneCandidateEach) {
    struct Case {
        double a;                     // km
        double inclination;           // deg
        std::vector<double> offsets;  // deg
        double every;                 // s between an object's tracklets
    };
    const Case cases[] = {{42164.0, 0.05, {0.0}, 5400.0},
                          {42164.0, 0.05, {0.0, 0.05}, 5400.0},
                          {42164.0, 0.05, {0.0, -0.08}, 5400.0},
                          {6928.0, 53.0, {0.0, 4.0, 9.0}, 2900.0}};
    for (const auto& c : cases) {
        const auto& offsets = c.offsets;
        SCOPED_TRACE(testing::Message() << "a " << c.a << ", " << offsets.size() << " objects, last at "
                                        << offsets.back());
        std::mt19937_64 rng(7);
        estimation::ObservationsByTracklet by_tracklet;
        std::vector<elements::CartesianState> truths;
        std::map<std::string, std::size_t> owner;  // observation id -> object
        estimation::UCTCandidateSpan span;
        span.id = "uct-0000000000000005";
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            truths.push_back(test::kepler_state(c.a, 2e-4, c.inclination, 80.0, 10.0 + offsets[k], test::T0));
            const double slot = std::atan2(truths[0].position.y, truths[0].position.x);
            const auto object = test::numerical_satellite("o", truths.back());
            for (int j = 0; j < 5; ++j) {
                const std::string id = std::to_string(k) + "-" + std::to_string(j);
                const double start = -10800.0 + c.every * j + c.every / 3.0 * static_cast<double>(k);
                by_tracklet[id] = test::angles_tracklet(object, j % 2 ? "east" : "west", slot + (j % 2 ? 0.3 : -0.4),
                                                        start, 4, rng);
                for (const auto& o : by_tracklet[id]) owner[o.id] = k;
                span.tracklet_ids.push_back(id);
            }
        }
        std::ranges::sort(span.tracklet_ids);
        span.start_epoch = test::at(-10800.0);
        const estimation::SubsetSeed seed = [&](const estimation::UCTCandidateSpan& subset) {
            auto s = truths[static_cast<std::size_t>(subset.tracklet_ids.front()[0] - '0')];
            s.position.x += 20.0;
            s.velocity->y += 1e-3;
            return std::vector<bodies::Satellite>{test::numerical_satellite("seed", s)};
        };
        EXPECT_EQ(estimation::refine_candidate(span, seed(span).front(), by_tracklet, estimation::UCTRefinementMethod::BLS, {})
                      .has_value(),
                  offsets.size() == 1)
            << "the whole span fits one orbit only when it holds one object";
        const auto candidates =
            estimation::partition_span(span, by_tracklet, seed, estimation::UCTRefinementMethod::BLS, {});
        ASSERT_EQ(candidates.size(), offsets.size());
        std::set<std::size_t> found;
        for (const auto& [subset, c] : candidates) {
            std::set<std::size_t> objects;
            for (const auto& id : c.associated_observation_ids) objects.insert(owner.at(id));
            ASSERT_EQ(objects.size(), 1u) << "a candidate joins two objects";
            EXPECT_GE(c.associated_observation_ids.size(), 18u);
            found.insert(*objects.begin());
        }
        EXPECT_EQ(found.size(), offsets.size());
    }
}

}  // namespace

namespace {

// One GEO object's tracklets given apart in two subsets (hours apart, as two spans give them) and
// a neighbour 0.05 deg ahead in a third: the object's subsets become one candidate of all its
// tracklets, and the neighbour's, which the object's orbit misses by hundreds of times the noise,
// is kept apart.
TEST(SpanPartition, SubsetsOfOneObjectAreMerged) {
    std::mt19937_64 rng(11);
    const double offsets[] = {0.0, 0.0, 0.05};
    const double starts[] = {-14400.0, -3600.0, -10800.0};
    std::vector<estimation::UCTCandidateSpan> spans(3);
    std::vector<std::optional<estimation::UCTCandidate>> candidates(3);
    estimation::ObservationsByTracklet by_tracklet;
    const auto slot = [](const elements::CartesianState& s) { return std::atan2(s.position.y, s.position.x); };
    for (std::size_t k = 0; k < 3; ++k) {
        const auto truth = test::kepler_state(42164.0, 2e-4, 0.05, 80.0, 10.0 + offsets[k], test::T0);
        const auto object = test::numerical_satellite("o", truth);
        for (int j = 0; j < 3; ++j) {
            const std::string id = std::to_string(k) + "-" + std::to_string(j);
            by_tracklet[id] = test::angles_tracklet(object, j % 2 ? "east" : "west", slot(truth) + (j % 2 ? 0.3 : -0.4),
                                                    starts[k] + 3600.0 * j, 4, rng);
            spans[k].tracklet_ids.push_back(id);
        }
        spans[k].id = estimation::candidate_span_id(spans[k].tracklet_ids);
        auto seed = truth;
        seed.position.x += 20.0;
        candidates[k] = estimation::refine_candidate(spans[k], test::numerical_satellite("seed", seed), by_tracklet,
                                                     estimation::UCTRefinementMethod::BLS, {});
        ASSERT_TRUE(candidates[k]);
    }
    estimation::merge_subsets(spans, candidates, 0, by_tracklet, estimation::UCTRefinementMethod::BLS, {});
    ASSERT_TRUE(candidates[0]);
    EXPECT_FALSE(candidates[1]) << "the object's second subset is merged";
    ASSERT_TRUE(candidates[2]);
    EXPECT_EQ(candidates[0]->associated_observation_ids.size(), 24u);
    EXPECT_EQ(spans[0].tracklet_ids.size(), 6u);
    EXPECT_EQ(candidates[2]->associated_observation_ids.size(), 12u);
}

// The candidates kept, each expected to hold detections of one object only (the object is the
// first character of a detection's id).
std::size_t candidates_of_one_object_each(const std::vector<std::optional<estimation::UCTCandidate>>& candidates) {
    std::size_t kept = 0;
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        ++kept;
        std::set<char> owners;
        for (const auto& id : candidate->associated_observation_ids) owners.insert(id[0]);
        EXPECT_EQ(owners.size(), 1u) << "a candidate joins the two objects' passes";
    }
    return kept;
}

// Two objects on one orbit, each seen by a radar pass (at the same instants) and 1.6 h later by a
// telescope pass, the telescope candidates given and the radar ones as subsets. A few km apart,
// either radar pass fits one orbit with either telescope pass, so the passes cannot tell which
// object is which: no join is made and every candidate stays one object's (the first telescope
// candidate once took the other object's radar pass). Far apart, only an object's own passes fit
// one orbit, and each object's are joined.
TEST(SpanPartition, PassesOfTwoObjectsFlyingTogetherAreJoinedOnlyWhereUnambiguous) {
    struct Case {
        const char* name;
        double apart_km;
        std::size_t candidates;
    };
    const Case cases[] = {{"3 km apart", 3.0, 4}, {"500 km apart", 500.0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bodies::Satellite objects[] = {along_track(0.0), along_track(c.apart_km)};
        estimation::ObservationsByTracklet by_tracklet;
        std::vector<estimation::UCTCandidateSpan> spans;
        std::vector<std::optional<estimation::UCTCandidate>> candidates;
        // The second object's telescope pass is the longer: its candidate is offered a join first.
        const auto add = [&](std::size_t k, bool radar) {
            const std::string id = std::to_string(k) + (radar ? "/radar" : "/telescope");
            auto pass = radar ? pass_of(objects[k], true, 0.4, 60.0, 10)
                              : pass_of(objects[k], false, 1.2, 5700.0, 8 + static_cast<int>(k));
            for (std::size_t n = 0; n < pass.size(); ++n) pass[n].id = id + "/" + std::to_string(n);
            estimation::UCTCandidateSpan span;
            span.tracklet_ids = {id};
            span.id = estimation::candidate_span_id(span.tracklet_ids);
            span.start_epoch = pass.front().epoch();
            span.end_epoch = pass.back().epoch();
            by_tracklet[id] = std::move(pass);
            candidates.push_back(estimation::refine_candidate(span, objects[k], by_tracklet,
                                                              estimation::UCTRefinementMethod::BLS, {}));
            ASSERT_TRUE(candidates.back()) << id;
            spans.push_back(std::move(span));
        };
        add(1, false);
        add(0, false);
        add(0, true);
        add(1, true);
        estimation::merge_subsets(spans, candidates, 2, by_tracklet, estimation::UCTRefinementMethod::BLS, {});
        EXPECT_EQ(candidates_of_one_object_each(candidates), c.candidates);
    }
}

// Two objects 3 km apart on one orbit, each given as a candidate of two radar passes two
// revolutions apart, and seen between them by a telescope 1 km along from where the model flies
// them (the sky's drift, common to both): either telescope pass fits either object's radar passes
// within the model's error. Their telescope passes lie 3 km apart as their radar passes do, and
// 6 km apart the swapped way: each object's passes are joined, and no candidate holds both objects
// (old code: no join, four candidates).
TEST(SpanPartition, PassesOfTwoObjectsFlyingTogetherArePairedByTheirRelativeGeometry) {
    estimation::ObservationsByTracklet by_tracklet;
    std::vector<estimation::UCTCandidateSpan> spans;
    std::vector<std::optional<estimation::UCTCandidate>> candidates;
    const auto add = [&](std::size_t k, std::vector<std::pair<std::string, std::vector<bodies::Observation>>> passes) {
        estimation::UCTCandidateSpan span;
        for (auto& [id, pass] : passes) {
            for (std::size_t n = 0; n < pass.size(); ++n) pass[n].id = id + "/" + std::to_string(n);
            span.tracklet_ids.push_back(id);
            by_tracklet[id] = std::move(pass);
        }
        span.id = estimation::candidate_span_id(span.tracklet_ids);
        span.start_epoch = by_tracklet[span.tracklet_ids.front()].front().epoch();
        span.end_epoch = by_tracklet[span.tracklet_ids.back()].back().epoch();
        candidates.push_back(estimation::refine_candidate(span, along_track(3.0 * static_cast<double>(k)), by_tracklet,
                                                          estimation::UCTRefinementMethod::BLS, {}));
        ASSERT_TRUE(candidates.back()) << span.tracklet_ids.front();
        spans.push_back(std::move(span));
    };
    for (const std::size_t k : {1u, 0u}) {
        const auto object = along_track(3.0 * static_cast<double>(k));
        const std::string name = std::to_string(k);
        add(k, {{name + "/radar/0", pass_of(object, true, 0.4, 60.0, 10)},
                {name + "/radar/1", pass_of(object, true, 0.4, 11400.0, 10)}});
    }
    for (const std::size_t k : {0u, 1u})
        add(k, {{std::to_string(k) + "/telescope",
                 pass_of(along_track(1.0 + 3.0 * static_cast<double>(k)), false, 1.2, 5700.0, 8)}});
    estimation::merge_subsets(spans, candidates, 2, by_tracklet, estimation::UCTRefinementMethod::BLS, {}, {}, true);
    EXPECT_EQ(candidates_of_one_object_each(candidates), 2u);
    for (const auto& candidate : candidates)
        if (candidate) EXPECT_EQ(candidate->associated_observation_ids.size(), 28u);
}

// Two objects 3 km apart on one polar orbit, seen together by a telescope at 60 deg north, each
// flown by an orbit that misses it alike (1 km along its track and 0.3 km up at the start: the
// model's drift from the sky, common to both, hundreds of times the telescope's noise). Their
// geometry relative to each other pairs each pass with its own object's orbit, where one object's
// tracklet misses two of the instants the other's holds and where the two are seen at other
// instants, overhead near the celestial pole as low in the sky. Overhead the angles of the miss
// swing with the range, and near the pole right ascension and declination turn along the track,
// further than a cubic follows: a cubic fitted at one object's instants departed from one fitted
// at the other's by a share of the common miss (old code: the direct pairing missed by four and
// seven times its limit there, and was refused).
TEST(PassPairing, EachObjectsPassPairsWithItsOwnOrbitUnderACommonMiss) {
    struct Case {
        const char* name;
        double site_longitude_deg;  // off the orbit's plane at the start
        double later_s;             // the second object's instants after the first's
        bool missing;               // two of the second object's detections missing
    };
    const Case cases[] = {{"overhead near the celestial pole, one object missing two detections", -0.6, 0.0, true},
                          {"overhead near the celestial pole, at other instants", -0.6, 5.0, false},
                          {"low in the sky, one object missing two detections", 25.0, 0.0, true},
                          {"low in the sky, at other instants", 25.0, 5.0, false}};
    constexpr double deg = std::numbers::pi / 180.0;
    // The orbit's point `along_km` along from the first object's, raised by `up_km`.
    const auto on_orbit = [&](double along_km, double up_km) {
        auto s = test::kepler_state(6878.0, 0.001, 90.0, 0.0, 52.9 + along_km / 6878.0 / deg, test::T0);
        s.position = elements::CartesianVector::from_eigen(s.position.to_eigen() * (1.0 + up_km / 6878.0));
        return test::numerical_satellite("object", s);
    };
    const auto sensor = test::arc_sensor("telescope", 2.0 * 4.848136811095359e-6, 0.025);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Noise-free angles of `truth` every 10 s over five minutes from `later` s on, from the
        // site turning with the Earth.
        const auto pass = [&](const bodies::Satellite& truth, double later) {
            constexpr double OMEGA = 7.2921158553e-5;
            constexpr double R = 6378.137;
            const double latitude = 60.0 * deg;
            bodies::Satellite flying = truth;
            std::vector<bodies::Observation> out;
            for (int k = 0; k <= 30; ++k) {
                const double t = later + 10.0 * k;
                const auto epoch = test::at(t);
                const double theta = c.site_longitude_deg * deg + OMEGA * t;
                const elements::CartesianState site{
                    epoch,
                    {R * std::cos(latitude) * std::cos(theta), R * std::cos(latitude) * std::sin(theta),
                     R * std::sin(latitude)},
                    elements::CartesianVector{-OMEGA * R * std::cos(latitude) * std::sin(theta),
                                              OMEGA * R * std::cos(latitude) * std::cos(theta), 0.0},
                    std::nullopt,
                    frames::ReferenceFrame::TEME};
                elements::TopocentricElements el;
                el.right_ascension = el.declination = 0.0;
                auto o = bodies::Observation::make(sensor, {epoch, el, frames::ReferenceFrame::TEME, site});
                const auto state = *flying.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
                const auto h = bodies::measurement_partials(o, state, false);
                o.topocentric_state.elements.right_ascension = h->values[0];
                o.topocentric_state.elements.declination = h->values[1];
                o.id = "d" + std::to_string(k);
                out.push_back(std::move(o));
            }
            return out;
        };
        const auto k1 = pass(on_orbit(0.0, 0.0), 0.0);
        auto k2 = pass(on_orbit(3.0, 0.0), c.later_s);
        if (c.missing) {
            k2.erase(k2.begin() + 17);
            k2.erase(k2.begin() + 5);
        }
        const auto chi_squares = estimation::pairing_chi_squares(on_orbit(1.0, 0.3), on_orbit(4.0, 0.3), k1, k2);
        ASSERT_TRUE(chi_squares);
        EXPECT_TRUE(estimation::pairs_directly(*chi_squares))
            << "direct " << chi_squares->direct << " swapped " << chi_squares->swapped << " on "
            << chi_squares->degrees;
    }
}

// A radar detection 0.02 deg and 25 m, at `seconds` from a site, of the line of sight (ra, dec)
// at `range` km.
bodies::Observation detection(const std::string& id, const std::string& sensor, double seconds, double ra, double dec,
                              std::optional<double> range, double site_x = 6378.137) {
    bodies::Observation o;
    o.id = id;
    o.sensor.id = sensor;
    o.sensor.angular_noise = 0.02 * std::numbers::pi / 180.0;
    o.sensor.range_noise = 0.025;
    const time::ModifiedJulianDate start{60000, 0, time::TimeSystem::UTC};
    o.topocentric_state.epoch = start.add_nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
    o.topocentric_state.origin_state.epoch = o.topocentric_state.epoch;
    o.topocentric_state.origin_state.position = {site_x, 0.0, 0.0};
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    o.topocentric_state.elements.range = range;
    return o;
}

// One object is seen once by a sensor at an instant: two detections of one sensor at one instant
// are two objects' unless they agree within three times their summed noise (one detection
// delivered twice).
TEST(CandidateRefinement, TwoDetectionsOfOneSensorAtOneInstantAreTwoObjects) {
    const double sigma = 0.02 * std::numbers::pi / 180.0;
    const auto a = detection("a", "radar", 0.0, 1.0, 0.3, 1000.0);
    struct Case {
        const char* name;
        bodies::Observation b;
        bool two;
    };
    const Case cases[] = {
        {"far apart in angle", detection("b", "radar", 0.0, 1.0 + 10.0 * sigma, 0.3, 1000.0), true},
        {"within the angle noise, 10 range sigmas apart", detection("b", "radar", 0.0, 1.0 + sigma, 0.3, 1000.25),
         true},
        {"within the noise in angle and range", detection("b", "radar", 0.0, 1.0 + sigma, 0.3, 1000.05), false},
        {"angles only, within the noise", detection("b", "radar", 0.0, 1.0 + sigma, 0.3, std::nullopt), false},
        {"another sensor", detection("b", "other", 0.0, 1.2, 0.3, 1000.0), false},
        {"the same sensor id elsewhere", detection("b", "radar", 0.0, 1.2, 0.3, 1000.0, 6000.0), false},
        {"another instant", detection("b", "radar", 1.0, 1.2, 0.3, 1000.0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(estimation::two_objects_at_once(a, c.b), c.two) << c.name;
        const std::vector<bodies::Observation> both{detection("x", "radar", 5.0, 0.5, 0.1, 900.0), a, c.b};
        EXPECT_EQ(estimation::holds_two_objects_at_once(both), c.two) << c.name;
    }
}

// A span's parts: its passes (more than half an hour apart), and within a pass the tracklets one
// sensor saw over the same time apart.
TEST(CandidateRefinement, SpanPartsAreItsPassesAndWhatOneSensorSawAtOnce) {
    estimation::ObservationsByTracklet tracklets;
    const auto add = [&](const std::string& id, const std::string& sensor, double from, double to) {
        for (double t = from; t <= to; t += 10.0)
            tracklets[id].push_back(detection(id + std::to_string(t), sensor, t, 1.0, 0.3, 1000.0));
    };
    add("a", "radar", 0.0, 100.0);
    add("b", "radar", 50.0, 150.0);   // overlaps a on the same radar: another object
    add("c", "camera", 0.0, 100.0);   // the same time from another sensor: a's part
    add("d", "radar", 200.0, 300.0);  // after a on the radar: a's part
    add("e", "radar", 9000.0, 9100.0);
    estimation::UCTCandidateSpan span;
    span.tracklet_ids = {"a", "b", "c", "d", "e"};
    span.start_epoch = tracklets.at("a").front().epoch();
    span.end_epoch = tracklets.at("e").back().epoch();
    const auto parts = estimation::span_parts(span, tracklets);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].tracklet_ids, (Ids{"a", "c", "d"}));
    EXPECT_EQ(parts[1].tracklet_ids, (Ids{"b"}));
    EXPECT_EQ(parts[2].tracklet_ids, (Ids{"e"}));
    EXPECT_EQ(parts[2].start_epoch, tracklets.at("e").front().epoch());
    EXPECT_EQ(parts[0].end_epoch, tracklets.at("d").back().epoch());
    // One pass of one sensor's tracklets one after another is not divided.
    span.tracklet_ids = {"a", "c", "d"};
    ASSERT_EQ(estimation::span_parts(span, tracklets).size(), 1u);
    EXPECT_EQ(estimation::span_parts(span, tracklets)[0].tracklet_ids, span.tracklet_ids);
}

}  // namespace

// One sensor makes one track of one object at a time: two of its tracklets over the same time
// (each with a detection strictly inside the other's extent) are two objects, while one track cut
// in two gives tracklets that follow each other. The site turns with the Earth, kilometres between
// detections 10 s apart; a site of the same id that stays put is another.
TEST(CandidateRefinement, TwoTrackletsOfOneSensorOverTheSameTimeAreTwoObjects) {
    // A site on the equator, turning with the Earth in the inertial frame (465 m/s), or held still.
    const auto track = [](const std::string& sensor, std::vector<double> seconds, double radius = 6378.137,
                          bool turning = true) {
        std::vector<bodies::Observation> out;
        for (const double t : seconds) {
            auto o = detection(sensor + std::to_string(t), sensor, t, 1.0 + 1e-3 * t, 0.3, 1000.0);
            const double angle = turning ? 7.2921159e-5 * t : 0.0;
            o.topocentric_state.origin_state.position = {radius * std::cos(angle), radius * std::sin(angle), 0.0};
            out.push_back(std::move(o));
        }
        return out;
    };
    const auto a = track("radar", {0.0, 10.0, 20.0, 30.0});
    struct Case {
        const char* name;
        std::vector<bodies::Observation> b;
        bool two;
    };
    const Case cases[] = {
        {"interleaved", track("radar", {5.0, 15.0, 25.0}), true},
        {"overlapping at one end", track("radar", {25.0, 35.0, 45.0}), true},
        {"following on", track("radar", {40.0, 50.0, 60.0}), false},
        {"sharing the last instant", track("radar", {30.0, 40.0, 50.0}), false},
        {"inside one gap", track("radar", {12.0, 15.0, 18.0}), false},
        {"another sensor", track("other", {5.0, 15.0, 25.0}), false},
        {"the same sensor id elsewhere", track("radar", {5.0, 15.0, 25.0}, 6000.0), false},
        {"the same sensor id at a site that does not turn", track("radar", {5.0, 15.0, 25.0}, 6378.137, false),
         false},
    };
    for (const auto& c : cases) {
        const auto lone = track("lone", {100.0, 110.0});
        const std::vector<std::span<const bodies::Observation>> tracks{a, lone, c.b};
        EXPECT_EQ(estimation::holds_two_tracks_at_once(tracks), c.two) << c.name;
    }
}
