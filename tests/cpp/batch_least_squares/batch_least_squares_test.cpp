#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <Eigen/Cholesky>

#include "../filters/filter_fixture.hpp"
#include "../support/forked_child.hpp"
#include "bodies/satellite/numerical_cache.hpp"
#include "elements/keplerian_type.hpp"
#include "elements/state_frame_transform.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/batch_least_squares/fitted_tle.hpp"
#include "estimation/batch_least_squares/normal_equations.hpp"
#include "estimation/batch_least_squares/parameterisation.hpp"

namespace {

using namespace tarvelo;
using estimation::BatchLeastSquares;
using estimation::BLSTerminationReason;
using elements::KeplerianType;

// The truth element set has its epoch at the last observation, where the fit defines its
// elements, so an exact SGP4 fit exists.
const auto T_END = test::at(3000.0);

elements::TLE truth_tle() {
    auto tle = test::iss_tle();
    tle.epoch = T_END;
    return tle;
}

bodies::Satellite truth_sgp4() { return bodies::Satellite::from_tle(truth_tle()); }

bodies::Satellite prior_sgp4() {
    auto tle = truth_tle();
    tle.semi_major_axis += 2.0;
    tle.mean_anomaly += 2e-3;
    tle.raan -= 1e-3;
    return bodies::Satellite::from_tle(tle);
}

// 25 range and angle observations every 120 s up to T_END (arc_observations starts one step
// after T0), optionally with seeded noise at the sensor sigmas.
std::vector<bodies::Observation> arc(const bodies::Satellite& truth, std::mt19937_64* rng = nullptr) {
    auto obs = test::arc_observations(truth, 25, 120.0, 1e-5, 0.01);
    if (rng) {
        std::normal_distribution<double> n(0.0, 1.0);
        for (auto& o : obs) {
            auto& e = o.topocentric_state.elements;
            *e.right_ascension += 1e-5 / std::cos(*e.declination) * n(*rng);
            *e.declination += 1e-5 * n(*rng);
            *e.range += 0.01 * n(*rng);
        }
    }
    return obs;
}

double worst_miss(bodies::Satellite estimate, bodies::Satellite truth, const std::vector<bodies::Observation>& obs) {
    double worst = 0.0;
    for (const auto& o : obs) {
        const auto a = *estimate.get_state_at_epoch(o.epoch(), frames::ReferenceFrame::TEME);
        const auto b = *truth.get_state_at_epoch(o.epoch(), frames::ReferenceFrame::TEME);
        worst = std::max(worst, (a.position.to_eigen() - b.position.to_eigen()).norm());
    }
    return worst;
}

// The normalised estimation error squared of the fit's state at T_END against its post-fit
// covariance, both in the RIC axes; NaN when the covariance fails.
double nees_at_end(const BatchLeastSquares& bls, const elements::CartesianState& truth) {
    const auto p = bls.covariance();
    EXPECT_TRUE(p) << p.error();
    if (!p) return std::nan("");
    auto estimate = bls.current_estimate;
    const auto e = *estimate.get_state_at_epoch(T_END, frames::ReferenceFrame::TEME);
    const auto relative = *e.relative_to(truth, frames::RelativeFrame::Inertial);
    const auto ric = *elements::ric_rotation_from_inertial(truth);
    Eigen::Matrix<double, 6, 1> d;
    d << ric * relative.position.to_eigen(), ric * relative.velocity->to_eigen();
    return d.dot(p->matrix.ldlt().solve(d));
}

TEST(BatchLeastSquares, NoiseFreeArcsReturnTheTruth) {
    struct Case {
        const char* name;
        bodies::Satellite truth;
        bodies::Satellite prior;
        KeplerianType output;
        bool analytic;
    };
    // The numerical truth flies from the solve epoch through the same cached ephemeris the fit
    // evaluates, so that integration error is common to both.
    auto start = test::numerical_satellite("start", test::LEO_TRUTH);
    const auto at_end = *start.get_state_at_epoch(T_END, frames::ReferenceFrame::TEME);
    auto numerical_truth = test::numerical_satellite("truth", at_end);
    ASSERT_TRUE(bodies::ensure_numerical_ephemeris(numerical_truth, test::at(120.0), T_END));
    auto displaced = at_end;
    displaced.position.x += 1.0;
    displaced.velocity->y += 1e-3;
    const Case cases[] = {
        {"sgp4 analytic", truth_sgp4(), prior_sgp4(), KeplerianType::MeanKozaiGP, true},
        {"sgp4 finite differences", truth_sgp4(), prior_sgp4(), KeplerianType::MeanKozaiGP, false},
        {"numerical analytic", numerical_truth, test::numerical_satellite("prior", displaced),
         KeplerianType::Osculating, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto obs = arc(c.truth);
        auto bls = BatchLeastSquares::create(obs, c.prior);
        bls.set_output_type(c.output);
        bls.analytic_jacobian = c.analytic;
        const auto solved = bls.solve();
        ASSERT_TRUE(solved) << solved.error();
        // Residuals shrink to rounding without a stationary iteration: the cap ends the solve.
        EXPECT_LT(*bls.weighted_rms, 1e-3);
        // At the solve epoch, where the estimate is defined, and through the residuals over the arc.
        EXPECT_LT(worst_miss(bls.current_estimate, c.truth, {obs.back()}), 1e-6);
        EXPECT_LT(*bls.rms(), 1e-6);
        const auto cov = bls.covariance();
        ASSERT_TRUE(cov) << cov.error();
        EXPECT_EQ(cov->covariance_type, elements::CovarianceType::Relative);
    }
}

// The analytic rows (Cartesian partials chained through the equinoctial Jacobian and the
// two-body drift) against forward differences of the full SGP4 prediction.
TEST(BatchLeastSquares, AnalyticJacobianAgreesWithFiniteDifferences) {
    const auto obs = arc(truth_sgp4());
    auto bls = BatchLeastSquares::create(obs, prior_sgp4());
    bls.max_iterations = 1;
    ASSERT_TRUE(bls.solve());
    const Eigen::MatrixXd analytic = *bls.jacobian;
    bls.analytic_jacobian = false;
    ASSERT_TRUE(bls.solve(true));
    const Eigen::MatrixXd differenced = *bls.jacobian;
    ASSERT_EQ(analytic.rows(), differenced.rows());
    // Per column, relative to the column's size: the drift term is two-body, SGP4's secular
    // rates differ from it by J2 terms of order 1e-3 over one arc.
    for (Eigen::Index c = 0; c < 6; ++c)
        EXPECT_LT((analytic.col(c) - differenced.col(c)).norm() / differenced.col(c).norm(), 1e-2) << "column " << c;
}

// Noisy arcs: the weighted RMS sits near 1 and the normalised estimation error squared of the
// solve-epoch state against the post-fit covariance follows χ²(6) over 50 seeds.
TEST(BatchLeastSquares, NoisyFitsAreConsistentWithTheirCovariance) {
    const auto truth = truth_sgp4();
    std::mt19937_64 rng(20261214);
    double nees_sum = 0.0;
    double wrms_sum = 0.0;
    constexpr int RUNS = 50;
    for (int run = 0; run < RUNS; ++run) {
        const auto obs = arc(truth, &rng);
        auto bls = BatchLeastSquares::create(obs, truth);
        ASSERT_TRUE(bls.solve());
        wrms_sum += *bls.weighted_rms;
        auto flying = truth;
        nees_sum += nees_at_end(bls, *flying.get_state_at_epoch(T_END, frames::ReferenceFrame::TEME));
    }
    EXPECT_NEAR(wrms_sum / RUNS, 1.0, 0.15);
    // χ²(300) two-sided 99 % bounds: 240.66 and 366.84 (scipy.stats.chi2.ppf(0.005 and 0.995, 300)).
    EXPECT_GT(nees_sum, 240.66);
    EXPECT_LT(nees_sum, 366.84);
}

// A satellite in `state` flown with point-mass gravity and an exponential atmosphere.
bodies::Satellite with_drag(const elements::CartesianState& state, double cd) {
    auto settings = test::point_mass(propagation::IntegratorType::DormandPrince54);
    settings.force_model.include_drag = true;
    settings.force_model.drag_model = bodies::DragModel::Exponential;
    bodies::Satellite s;
    s.id = "drag";
    s.integrator = propagation::Integrator(settings);
    s.drag_coefficient = cd;
    return std::move(s).with_cartesian_state(state);
}

// A near-circular orbit 200 km up (Cd 2.2) at the last observation epoch.
elements::CartesianState drag_orbit_at_end() {
    auto start = with_drag(test::kepler_state(6578.0, 0.001, 51.6, 40.0, 10.0, test::T0), 2.2);
    return *start.get_state_at_epoch(T_END, frames::ReferenceFrame::TEME);
}

// Drag estimated on a numerical orbit 200 km up (exponential atmosphere): the analytic rows with
// a differenced drag column, or differences throughout, recover the ballistic coefficient
// B = Cd A / m = 0.022 m²/kg from a start at half of it; the estimate flies at unit mass and area.
TEST(BatchLeastSquares, DragParameterIsRecovered) {
    const auto at_end = drag_orbit_at_end();
    auto truth = with_drag(at_end, 2.2);
    ASSERT_TRUE(bodies::ensure_numerical_ephemeris(truth, test::at(120.0), T_END));
    const auto obs = arc(truth);
    for (const bool analytic : {true, false}) {
        SCOPED_TRACE(analytic ? "analytic" : "finite differences");
        auto displaced = at_end;
        displaced.position.x += 0.2;
        auto bls = BatchLeastSquares::create(obs, with_drag(displaced, 1.1));
        bls.set_output_type(KeplerianType::Osculating);
        bls.set_estimate_drag(true);
        bls.analytic_jacobian = analytic;
        const auto solved = bls.solve();
        ASSERT_TRUE(solved) << solved.error();
        EXPECT_NEAR(bls.current_estimate.drag_coefficient, 0.022, 0.022 * 1e-3);
        EXPECT_EQ(bls.current_estimate.mass, 1.0);
        EXPECT_LT(worst_miss(bls.current_estimate, truth, {obs.back()}), 1e-5);
    }
}

// Noisy arcs of the drag orbit fitted with the drag term: the orbit's covariance, the drag term
// marginalised, covers the solve-epoch error. Σ NEES over 8 seeds follows χ²(48); leaving the
// drag term's correlation out of the inverse understates the along-track uncertainty.
TEST(BatchLeastSquares, DragFitCovarianceCoversItsError) {
    const auto at_end = drag_orbit_at_end();
    auto truth = with_drag(at_end, 2.2);
    ASSERT_TRUE(bodies::ensure_numerical_ephemeris(truth, test::at(120.0), T_END));
    std::mt19937_64 rng(20261215);
    double nees_sum = 0.0;
    constexpr int RUNS = 8;
    for (int run = 0; run < RUNS; ++run) {
        auto bls = BatchLeastSquares::create(arc(truth, &rng), with_drag(at_end, 2.2));
        bls.set_output_type(KeplerianType::Osculating);
        bls.set_estimate_drag(true);
        const auto solved = bls.solve();
        ASSERT_TRUE(solved) << solved.error();
        nees_sum += nees_at_end(bls, at_end);
    }
    // χ²(48) two-sided 99 % bounds (scipy.stats.chi2.ppf(0.005 and 0.995, 48)).
    EXPECT_GT(nees_sum, 26.51);
    EXPECT_LT(nees_sum, 76.97);
}

// The orbit's parameter covariance is the 6 x 6 block of the inverse of the whole normal matrix
// (Eigen's full inverse as the oracle), scaled by wrms² when above 1; a force term the arc does
// not inform (a zero row and column) changes nothing and does not make the matrix singular.
TEST(BatchLeastSquares, ParameterCovarianceMarginalisesForceTerms) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> n(0.0, 1.0);
    Eigen::MatrixXd a(8, 8);
    for (Eigen::Index i = 0; i < a.size(); ++i) a(i) = n(rng);
    const Eigen::MatrixXd normal = a * a.transpose() + 0.1 * Eigen::MatrixXd::Identity(8, 8);
    auto bls = BatchLeastSquares::create({}, prior_sgp4());
    bls.weighted_rms = 3.0;
    for (const int size : {6, 7, 8}) {
        SCOPED_TRACE(size);
        bls.normal_matrix = normal.topLeftCorner(size, size);
        const Eigen::MatrixXd expected = 9.0 * bls.normal_matrix->inverse().topLeftCorner(6, 6);
        const auto p = bls.parameter_covariance();
        ASSERT_TRUE(p) << p.error();
        EXPECT_LT((*p - expected).norm(), 1e-9 * expected.norm());
    }
    Eigen::MatrixXd uninformed = normal.topLeftCorner(7, 7);
    uninformed.row(6).setZero();
    uninformed.col(6).setZero();
    bls.normal_matrix = uninformed;
    bls.weighted_rms = 0.5;  // an optimistic fit is not scaled down
    const Eigen::MatrixXd orbit_only = normal.topLeftCorner(6, 6).inverse();
    EXPECT_LT((*bls.parameter_covariance() - orbit_only).norm(), 1e-9 * orbit_only.norm());
    bls.normal_matrix = Eigen::MatrixXd::Zero(7, 7);
    EXPECT_EQ(bls.parameter_covariance().error(), "normal matrix is not positive definite; cannot compute covariance");
}

TEST(BatchLeastSquares, InjectedOutlierIsRejected) {
    const auto truth = truth_sgp4();
    std::mt19937_64 rng(7);
    auto obs = arc(truth, &rng);
    *obs[11].topocentric_state.elements.range += 5.0;  // 500 sigma
    auto bls = BatchLeastSquares::create(obs, prior_sgp4());
    bls.reject_bad_observations = true;
    ASSERT_TRUE(bls.solve());
    EXPECT_EQ(bls.rejected_observation_ids(), std::vector<std::string>{obs[11].id});
    // The same fit as without the observation at all.
    auto clean_obs = obs;
    clean_obs.erase(clean_obs.begin() + 11);
    auto clean = BatchLeastSquares::create(clean_obs, prior_sgp4());
    ASSERT_TRUE(clean.solve());
    EXPECT_LT(worst_miss(bls.current_estimate, clean.current_estimate, obs), 1e-4);
}

// The a priori of the manoeuvre search: `state` flown numerically, with position and velocity
// sigmas (km, km/s) in TEME.
bodies::Satellite stated_prior(const elements::CartesianState& state, double position_sigma, double velocity_sigma) {
    auto prior = test::numerical_satellite("prior", state);
    Eigen::VectorXd variances(6);
    const double p = position_sigma * position_sigma, v = velocity_sigma * velocity_sigma;
    variances << p, p, p, v, v, v;
    prior.covariance = elements::CovarianceMatrix{variances.asDiagonal(), elements::CovarianceType::InertialTeme};
    return prior;
}

// The manoeuvre search over the 0.75-period window before an arc that starts 2400 s after a
// possible in-track burn. A real 2 m/s burn is found at its epoch; without a burn an a priori
// off by its own stated sigmas (1 km, 0.5 m/s, as an element set's is) reports none, and the
// fit is then the orbit of the observations alone; without a covariance the search refuses.
TEST(BatchLeastSquares, ManeuverSearchReportsOnlyRealBurns) {
    const auto burn = test::at(600.0);
    struct Case {
        const char* name;
        double delta_v;  // km/s in-track
        Eigen::Vector3d position_error, velocity_error;
        double position_sigma, velocity_sigma;
    };
    const Case cases[] = {
        {"2 m/s burn, a priori within 100 m", 2e-3, {0.05, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.1, 1e-4},
        {"no burn, a priori off by its sigmas", 0.0, {1.0, 0.0, 0.0}, {0.0, 5e-4, 0.0}, 1.0, 5e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pre = test::numerical_satellite("pre", test::LEO_TRUTH);
        auto at_burn = *pre.get_state_at_epoch(burn, frames::ReferenceFrame::TEME);
        const auto axes = *elements::ric_rotation_from_inertial(at_burn);
        const Eigen::Vector3d in_track(0.0, c.delta_v, 0.0);
        at_burn.velocity =
            elements::CartesianVector::from_eigen(at_burn.velocity->to_eigen() + axes.transpose() * in_track);
        const auto post = test::numerical_satellite("post", at_burn);
        std::vector<bodies::Observation> obs;
        for (auto& o : test::arc_observations(post, 80, 60.0))
            if (o.epoch() > test::at(3000.0)) obs.push_back(std::move(o));
        auto displaced = test::LEO_TRUTH;
        displaced.position = elements::CartesianVector::from_eigen(displaced.position.to_eigen() + c.position_error);
        displaced.velocity = elements::CartesianVector::from_eigen(displaced.velocity->to_eigen() + c.velocity_error);
        auto bls = BatchLeastSquares::create(obs, stated_prior(displaced, c.position_sigma, c.velocity_sigma));
        bls.set_output_type(KeplerianType::Osculating);
        bls.set_estimate_maneuver(true);
        const auto solved = bls.solve();
        ASSERT_TRUE(solved) << solved.error();
        EXPECT_TRUE(bls.converged);
        if (c.delta_v == 0.0) {
            EXPECT_FALSE(bls.maneuver_epoch);
            EXPECT_FALSE(bls.delta_v) << bls.delta_v->magnitude() * 1e3 << " m/s";
            EXPECT_LT(worst_miss(bls.current_estimate, post, obs), 1e-4);
            continue;
        }
        ASSERT_TRUE(bls.maneuver_epoch);
        EXPECT_LT(std::abs(bls.maneuver_epoch->sub(burn)->in_seconds()), 60.0);
        ASSERT_TRUE(bls.delta_v);
        EXPECT_NEAR(bls.delta_v->y, c.delta_v, 2e-4);
        EXPECT_LT(std::hypot(bls.delta_v->x, bls.delta_v->z), 2e-4);
    }
    auto bare = BatchLeastSquares::create(arc(truth_sgp4()), prior_sgp4());
    bare.set_estimate_maneuver(true);
    EXPECT_EQ(bare.solve().error(),
              "estimate_maneuver needs the a-priori satellite's covariance: without it a burn before the first "
              "observation cannot be told apart from an error of the a-priori state; attach one with "
              "with_covariance(), or take the current_estimate of a solved fit, which carries that fit's covariance");
}

// A child forked while every slot of the parent's pool is inside a loop fits all the same:
// default settings (element set, analytic Jacobian) and an osculating fit with drag, whose
// Jacobian flies the estimate and its perturbed copies at once.
TEST(BatchLeastSquares, ForkedChildFitsWhileTheParentsPoolIsBusy) {
    const auto at_end = drag_orbit_at_end();
    auto drag_truth = with_drag(at_end, 2.2);
    ASSERT_TRUE(bodies::ensure_numerical_ephemeris(drag_truth, test::at(120.0), T_END));
    const auto sgp4_obs = arc(truth_sgp4());
    const auto drag_obs = arc(drag_truth);
    const bool fitted = test::child_succeeds_while_pool_busy(
        [&] {
            auto plain = BatchLeastSquares::create(sgp4_obs, prior_sgp4());
            auto drag = BatchLeastSquares::create(drag_obs, with_drag(at_end, 1.1));
            drag.set_output_type(KeplerianType::Osculating);
            drag.set_estimate_drag(true);
            // Noise-free arcs: both fits reach the truth to rounding (the iteration cap ends them).
            const auto fits = [](BatchLeastSquares& b) {
                return b.solve() && b.weighted_rms && *b.weighted_rms < 1e-3;
            };
            return fits(plain) && fits(drag);
        },
        120);
    EXPECT_TRUE(fitted) << "the child's fit hung or failed";
}

TEST(BatchLeastSquares, LifecycleSettersAndEdgeCases) {
    const auto obs = arc(truth_sgp4());
    auto bls = BatchLeastSquares::create(obs, prior_sgp4());
    EXPECT_EQ(bls.output_type, KeplerianType::MeanKozaiGP);
    EXPECT_EQ(BatchLeastSquares::create({}, test::numerical_satellite("x", test::LEO_TRUTH)).output_type,
              KeplerianType::MeanKozaiGP);
    EXPECT_EQ(bls.covariance().error(), "covariance unavailable: solve() has not been called or did not converge");

    bls.max_iterations = 0;
    ASSERT_TRUE(bls.solve());
    EXPECT_EQ(bls.termination_reason, BLSTerminationReason::IterationLimit);
    EXPECT_FALSE(bls.weighted_rms);
    EXPECT_EQ(bls.iteration_count, 0u);

    bls.max_iterations = 20;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(bls.iterate());
    EXPECT_EQ(bls.iteration_count, 3u);
    EXPECT_EQ(bls.max_iterations, 20u);
    ASSERT_TRUE(bls.solve());
    const auto wrms = bls.weighted_rms;
    bls.max_iterations = 5;  // a setting: the fit stays
    bls.set_allow_radial_delta_v(false);
    EXPECT_EQ(bls.weighted_rms, wrms);
    EXPECT_EQ(bls.radial_delta_v_penalty, 1e12);
    bls.set_estimate_drag(true);
    bls.set_estimate_srp(true);
    bls.set_estimate_maneuver(true);  // a problem change: reset, drag and SRP off
    EXPECT_FALSE(bls.estimate_drag || bls.estimate_srp || bls.weighted_rms || bls.normal_matrix);

    auto span = BatchLeastSquares::create(obs, prior_sgp4());
    span.minimum_fit_span = time::TimeSpan::from_seconds(7200.0);
    EXPECT_EQ(span.solve().error(), "observation rejection left a fit span of 2880.0s, need at least 7200.0s");
    EXPECT_TRUE(span.weighted_rms && span.termination_reason);  // the fit itself completed

    auto empty = BatchLeastSquares::create({}, prior_sgp4());
    EXPECT_EQ(empty.solve().error(), "batch least squares requires at least one observation");

    // Observations out of time order: the permutation is stable and residuals keep the caller's order.
    std::vector<bodies::Observation> shuffled{obs[3], obs[1], obs[1], obs[0]};
    shuffled[2].id = "twin";
    const auto order = estimation::sort_observation_indices_by_epoch(shuffled);
    EXPECT_EQ(order, (std::vector<std::size_t>{3, 1, 2, 0}));
    auto unsorted = BatchLeastSquares::create(shuffled, truth_sgp4());
    const auto residuals = unsorted.residuals();
    ASSERT_TRUE(residuals);
    for (std::size_t i = 0; i < shuffled.size(); ++i) EXPECT_EQ((*residuals)[i].epoch, shuffled[i].epoch());
}

TEST(BatchLeastSquares, NormalEquationsAndElementGuard) {
    // relative_gradient: |g| / sqrt(cost N_ii); zero curvature gives 0 or +inf.
    Eigen::MatrixXd n(2, 2);
    n << 4.0, 0.0, 0.0, 0.0;
    EXPECT_DOUBLE_EQ(estimation::relative_gradient(n, Eigen::Vector2d(1.0, 0.0), 1.0), 0.5);
    EXPECT_TRUE(std::isinf(estimation::relative_gradient(n, Eigen::Vector2d(1.0, 1.0), 1.0)));
    // A diagonal entry below 1 is damped by λ, not λ N_ii: (0.01 + 1·1) δ = 1.
    Eigen::MatrixXd small(1, 1);
    small << 0.01;
    EXPECT_NEAR((*estimation::solve_damped_normal_equations(small, Eigen::VectorXd::Ones(1), 1.0))[0], 1.0 / 1.01,
                1e-15);
    // An indefinite matrix goes through LU: [[0, 1], [1, 0]] + λ I with λ small.
    Eigen::MatrixXd indefinite(2, 2);
    indefinite << -2.0, 1.0, 1.0, 0.0;
    const auto x = estimation::solve_damped_normal_equations(indefinite, Eigen::Vector2d(1.0, 2.0), 0.0);
    ASSERT_TRUE(x);
    EXPECT_NEAR((indefinite * *x - Eigen::Vector2d(1.0, 2.0)).norm(), 0.0, 1e-14);
    EXPECT_EQ(estimation::solve_damped_normal_equations(Eigen::MatrixXd::Zero(2, 2), Eigen::Vector2d(1.0, 1.0), 0.0)
                  .error(),
              "unable to solve LM normal equations");

    // Element guard.
    elements::EquinoctialElements q{7000.0, 0.3, 0.4, 0.0, 0.0, 6.2831853};
    estimation::perturb_equinoctial(q, 5, 1e-8);
    EXPECT_NEAR(q.mean_longitude, 6.2831853 + 1e-8 - 2 * M_PI, 1e-15);
    estimation::perturb_equinoctial(q, 1, 0.7);  // e would be 1.08: back on 0.999999, ratio kept
    EXPECT_NEAR(std::hypot(q.af, q.ag), 0.999999, 1e-12);
    EXPECT_NEAR(q.af / q.ag, 1.0 / 0.4, 1e-12);
    estimation::perturb_equinoctial(q, 0, -8000.0);
    EXPECT_EQ(q.semi_major_axis, 1.0);
}

TEST(BatchLeastSquares, ForceParameterStepsStayNonNegative) {
    auto bls = BatchLeastSquares::create(arc(truth_sgp4()), prior_sgp4());
    bls.set_estimate_drag(true);
    bls.solve_epoch = T_END;
    auto tle = *bls.current_estimate.tle;
    tle.force_terms.b_term = 1e-4;
    bls.current_estimate = bodies::Satellite::from_tle(tle);
    Eigen::VectorXd delta = Eigen::VectorXd::Zero(7);
    delta[6] = -2e-3;
    ASSERT_TRUE(estimation::clamp_force_parameter_step(bls, delta));
    EXPECT_DOUBLE_EQ(delta[6], -1.2741621e-3);  // B = 12.741621 B*, the unit of the drag step
    const auto updated = estimation::updated_estimate(bls, delta);
    ASSERT_TRUE(updated);
    EXPECT_NEAR(updated->tle->force_terms.b_term, 0.0, 1e-18);
    EXPECT_EQ(updated->drag_coefficient, 0.0);

    bls.set_output_type(KeplerianType::Osculating);
    bls.solve_epoch = T_END;
    bls.current_estimate = test::numerical_satellite("c", test::LEO_TRUTH);
    EXPECT_DOUBLE_EQ(estimation::parameter_step(6, bls.current_estimate, bls.output_type), 1.1);
    delta[6] = -3.0;
    ASSERT_TRUE(estimation::clamp_force_parameter_step(bls, delta));
    EXPECT_DOUBLE_EQ(delta[6], -2.2);
}

// The element record of a fitted set; Spacetrack Report No. 3 recovers the Brouwer mean motion
// n'' = n / (1 + δ0), which vanishes at the critical inclination 3 cos² i = 1.
TEST(BatchLeastSquares, FittedElementSets) {
    const elements::EquinoctialElements circular{7000.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    const auto bare = estimation::fitted_tle_from_estimate(circular, T_END, KeplerianType::MeanKozaiGP, {}, nullptr,
                                                           std::nullopt);
    EXPECT_EQ(bare.satellite_number, 99999u);
    EXPECT_EQ((std::array{bare.inclination, bare.raan, bare.argument_of_perigee, bare.mean_anomaly}),
              (std::array{0.0, 0.0, 0.0, 1.0}));
    const auto prior = test::iss_tle();
    const auto numbered = estimation::fitted_tle_from_estimate(circular, T_END, KeplerianType::MeanBrouwerXP, {},
                                                               &prior, 42u);
    EXPECT_EQ(numbered.satellite_number, 42u);
    EXPECT_EQ(numbered.international_designator, prior.international_designator);
    EXPECT_EQ(numbered.ephemeris_type, 4);
    EXPECT_EQ(numbered.mu, elements::EGM96_EARTH_MU);

    const double critical = std::acos(std::sqrt(1.0 / 3.0));
    const double t = std::tan(critical / 2.0);
    const elements::EquinoctialElements inclined{7000.0, 0.001, 0.0, 0.0, t, 1.0};
    const auto brouwer = estimation::fitted_tle_from_estimate(inclined, T_END, KeplerianType::MeanBrouwerGP, {},
                                                              nullptr, std::nullopt);
    EXPECT_NEAR(brouwer.semi_major_axis, 7000.0, 1e-9);
    const elements::EquinoctialElements polar{7000.0, 0.001, 0.0, 0.0, 1.0, 1.0};
    const auto moved = estimation::fitted_tle_from_estimate(polar, T_END, KeplerianType::MeanBrouwerGP, {}, nullptr,
                                                            std::nullopt);
    EXPECT_GT(std::abs(moved.semi_major_axis - 7000.0), 1e-3);
}

}  // namespace
