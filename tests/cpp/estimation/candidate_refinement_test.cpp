/*
 * Tests the candidate-refinement helpers: the post-fit chi-squared of a run of filter steps, the
 * split of observation ids into kept and excluded, the a priori covariance chosen for a satellite,
 * and how a refinement config is copied into a Kalman filter core. The helpers step and matrix
 * build filter steps from plain vectors so that each expected value can be worked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "estimation/uct/refinement/candidate_refinement.hpp"
#include "filter_fixture.hpp"

namespace {

using namespace tarvelo;
using estimation::FilterStepResult;
using Ids = std::vector<std::string>;

// Copies ν into a fresh innovation vector and moves S in; steps are accepted unless told
// otherwise, so only the rejected case passes false.
FilterStepResult step(std::vector<double> nu, Eigen::MatrixXd s, bool accepted = true) {
    FilterStepResult r;
    r.innovation = Eigen::Map<const Eigen::VectorXd>(nu.data(), static_cast<Eigen::Index>(nu.size()));
    r.innovation_covariance = std::move(s);
    r.accepted = accepted;
    return r;
}

Eigen::MatrixXd matrix(Eigen::Index n, std::vector<double> rows) {
    // Reads rows as a row-major n×n matrix, so rows must hold n·n values in reading order.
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
    // Its q of 100 would swamp every expected value, so any result near the expected one shows
    // that rejected steps are left out.
    const auto rejected = step({100.0}, matrix(1, {1.0}), false);
    // An all-ones S has determinant zero, so this step and singular5 have no q and are skipped.
    const auto singular = step({1.0, 1.0}, matrix(2, {1.0, 1.0, 1.0, 1.0}));
    const auto singular5 = step({1, 1, 1, 1, 1}, Eigen::MatrixXd::Ones(5, 5));
    const auto non_finite = step({std::nan(""), 1.0}, matrix(2, {1.0, 0.0, 0.0, 1.0}));
    // Zero channels: a step with no dimension adds nothing to either sum.
    const auto empty = step({}, Eigen::MatrixXd(0, 0));

    // Expected values are the summed q over the summed dimension of the usable steps. In the mixed
    // case d1, d2 and d5 give (1+2+3)/(1+2+5) = 6/8, while the rejected, singular, non-finite and
    // empty steps add nothing to either sum. With no usable step the result is 0, not a division
    // by zero.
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

// Both outputs keep the order of ids, not of rejected: "d", "c" comes back as "c", "d". A rejected
// id absent from ids ("zz") is ignored, and an empty id list gives two empty lists.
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
        // A state without covariance gets the default diagonal, typed as the inertial covariance
        // of the state's own frame.
        const auto p = estimation::refinement_a_priori_covariance(test::numerical_satellite("s", state));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->covariance_type, type);
        Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(6, 6);
        // 0.010000000000000002 is the double result of 0.1·0.1, written out so that EXPECT_EQ can
        // compare the matrix exactly.
        expected.diagonal() << 100.0, 100.0, 100.0, 0.010000000000000002, 0.010000000000000002, 0.010000000000000002;
        EXPECT_EQ(p->matrix, expected);
    }
    auto fixed = test::LEO_TRUTH;
    fixed.reference_frame = ReferenceFrame::ITRF;
    // An ITRF state and a TLE satellite both get no a priori covariance.
    EXPECT_FALSE(estimation::refinement_a_priori_covariance(test::numerical_satellite("f", fixed)));
    EXPECT_FALSE(estimation::refinement_a_priori_covariance(bodies::Satellite::from_tle(test::iss_tle())));

    // Its own covariance, whatever its type, is kept.
    auto own = test::numerical_satellite("o", test::LEO_TRUTH);
    own.covariance = elements::CovarianceMatrix{Eigen::MatrixXd::Identity(6, 6) * 4.0, CovarianceType::Relative};
    EXPECT_EQ(estimation::refinement_a_priori_covariance(own), own.covariance);
}

// A trigger fraction of zero or below becomes 0.8, one above 1 is clamped to 1, and a window of 0
// becomes 1. The gate is copied as given, and any rejection window and episode rungs left in the
// core are cleared.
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
    // With an empty config and the third argument true, no gate or escalation is left and failed
    // updates are skipped. With false, as in the loop above, they are not.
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

}  // namespace
