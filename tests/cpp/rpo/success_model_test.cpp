// The success model on cases whose answers are known: the covariance walk's edges, the
// bivariate normal against SciPy, the placement's edges, the composition of hand-built records
// and the judgement of a candidate geometry (its requirements, completion and verdict).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "propagation/rpo/success/effect_assessment.hpp"
#include "propagation/rpo/success/normal_distribution.hpp"
#include "propagation/rpo/success/rpo_success_model.hpp"

namespace tarvelo::propagation {
namespace success_model_test {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;

constexpr double kN = 0.0011;
const ModifiedJulianDate kStart{60000, 0, time::TimeSystem::TT};
// Every epoch in these tests is an offset in seconds from kStart.
ModifiedJulianDate at(double seconds) { return add_seconds(kStart, seconds); }

// Builds a model on kN with the given navigation sigmas and burn execution fraction, whose
// reference epoch is kStart and whose sampling step defaults to 60 s.
RPOSuccessModel model(std::optional<RPONavigationSigmas> sigmas, double fraction, double step = 60.0) {
    return {kN, nullptr, RPODispersion(sigmas, fraction), kStart, TimeSpan::from_seconds(step)};
}

// A perch on the v-bar, `y` km ahead, at rest in the rotating frame.
ClosedFormTrajectory perch(double y, double seconds) {
    // The radial velocity -kN*y matches kN about the cross-track axis crossed with y along the
    // in-track axis; with y = 2 it is -0.0022 km/s.
    const CartesianState s{kStart, {0.0, y, 0.0}, CartesianVector{-kN * y, 0.0, 0.0}, std::nullopt,
                           frames::ReferenceFrame::RIC};
    // The coast is dereferenced unchecked, so these tests rely on it succeeding.
    return *ClosedFormTrajectory::coast(kN, s, at(seconds));
}

// With sigma only in cross-track, the covariance walk follows z(t) = z0 cos nt + (vz0/n) sin nt.
TEST(CovarianceWalk, QuarterPeriodCrossTrackAndBurnEdges) {
    const double sigma = 0.3;
    const auto cross = model(RPONavigationSigmas{0.0, 0.0, sigma}, 0.0);
    const double quarter = std::numbers::pi / 2.0 / kN;
    // At a quarter period cos is 0 and sin is 1, so position variance vanishes and velocity
    // variance becomes (kN * 0.3)^2 = 1.089e-7.
    const Matrix6 c = cross.get_covariance_at(at(quarter), at(quarter));
    EXPECT_NEAR(c(2, 2), 0.0, 1e-14);
    EXPECT_NEAR(c(5, 5), kN * kN * sigma * sigma, 1e-18);
    // Only cross-track sigma is set and the radial and in-track blocks must come out exactly zero,
    // so the cross-track axis must stay uncoupled from them.
    EXPECT_EQ((c.topLeftCorner<2, 2>().norm() + c.block<2, 2>(3, 3).norm()), 0.0);

    // At the reference epoch the covariance holds only the navigation sigmas squared on position,
    // with zero velocity variance.
    const auto start = model(RPONavigationSigmas{0.1, 0.2, 0.3}, 0.0).get_covariance_at(kStart, kStart);
    const Eigen::Matrix<double, 6, 1> diagonal = start.diagonal();
    EXPECT_EQ(diagonal, (Eigen::Matrix<double, 6, 1>() << 0.1 * 0.1, 0.2 * 0.2, 0.3 * 0.3, 0, 0, 0).finished());

    // A burn exactly at the epoch asked for counts, and there it is Q itself; one ns later it does not.
    const auto burned = model(std::nullopt, 0.01).with_burns({{at(100.0), {0.3, 0.0, 0.0}}});
    // The burn noise is (fraction x |dv|)^2 split over three axes: (0.01 x 0.3)^2 / 3 = 3e-6 on
    // each velocity variance. No time has passed, so the position block stays zero.
    const Matrix6 q = burned.get_covariance_at(at(100.0), at(100.0));
    EXPECT_NEAR(q(3, 3), 3e-6 / 1.0, 1e-20);
    EXPECT_NEAR(q(4, 4), 3e-6, 1e-20);
    EXPECT_EQ((q.topLeftCorner<3, 3>().norm()), 0.0);
    // Shifted by 1 ns before the burn, the covariance must show nothing of it, so the epoch
    // comparison is exact.
    const ModifiedJulianDate before = add_seconds(at(100.0), -1e-9);
    EXPECT_EQ(burned.get_covariance_at(before, before).norm(), 0.0);
    // Between an epoch before the burn and one after it, the burn adds nothing.
    EXPECT_EQ(burned.get_covariance_at(before, at(500.0)).norm(), 0.0);
    // After 400 s of coasting, the burn's velocity noise has spread into the state.
    EXPECT_GT(burned.get_covariance_at(at(500.0), at(500.0)).norm(), 0.0);

    // Input order never matters; equal epochs keep theirs.
    const std::vector<RelativeBurn> burns{{at(300.0), {0.0, 0.1, 0.0}}, {at(50.0), {0.02, 0.0, 0.0}},
                                          {at(300.0), {0.0, 0.0, 0.05}}};
    // Reversing the input swaps the two burns at 300 s, while the 50 s burn stays first after
    // sorting.
    const std::vector<RelativeBurn> reversed(burns.rbegin(), burns.rend());
    const auto a = model(std::nullopt, 0.02).with_burns(burns);
    const auto b = model(std::nullopt, 0.02).with_burns(reversed);
    // The summed noise of the burns does not depend on the order of equal-epoch burns, so both
    // covariances agree.
    EXPECT_TRUE(a.get_covariance_at(at(900.0), at(700.0)).isApprox(b.get_covariance_at(at(900.0), at(700.0)), 1e-15));
    // After sorting by epoch, index 0 is the 50 s burn and index 1 is the first-listed 300 s burn:
    // its magnitude is 0.1 in a and 0.05 in b.
    EXPECT_EQ(a.burns()[1].second, 0.1);
    EXPECT_EQ(b.burns()[1].second, 0.05);
}

TEST(Dispersion, FractionAndSigmaRules) {
    // A negative fraction is taken by magnitude, NaN becomes 0, and an infinite one is expected to
    // make the dispersion deterministic.
    EXPECT_EQ(RPODispersion(std::nullopt, -0.02).execution_fraction(), 0.02);
    EXPECT_EQ(RPODispersion(std::nullopt, NAN).execution_fraction(), 0.0);
    EXPECT_TRUE(RPODispersion(std::nullopt, INFINITY).is_deterministic());
    // The sign of the burn magnitude is ignored: (0.01 x 0.3)^2 / 3 = 3e-6, as for +0.3.
    EXPECT_NEAR(RPODispersion(std::nullopt, 0.01).get_burn_covariance(-0.3)[4], 3e-6, 1e-20);
    EXPECT_TRUE(std::isnan(RPODispersion(std::nullopt, 0.01).get_burn_covariance(INFINITY)[1]));
    // Negative zero is accepted as a sigma, while any value below zero returns the error text
    // shown.
    EXPECT_TRUE(RPONavigationSigmas::create(0.1, -0.0, 0.2));
    EXPECT_EQ(RPONavigationSigmas::create(0.1, -0.001, 0.2).error(),
              "navigation sigmas must be finite and non-negative, got 0.1, -0.001, 0.2 km");
    EXPECT_EQ(RPONavigationSigmas::isotropic(INFINITY).error(),
              "a navigation sigma must be finite and non-negative, got inf km");
}

// Values: scipy.stats.multivariate_normal.cdf (SciPy 1.17, abseps = releps = 1e-13), each
// confirmed to 1e-15 by quadrature of phi(x) Phi((b - rho x) / sqrt(1 - rho^2)) over x < a.
TEST(BivariateNormal, AgreesWithSciPy) {
    const struct {
        double a, b, rho, expected;
    } cases[] = {
        {0.0, 0.0, 0.5, 0.33333333333333337},     {1.0, -0.5, 0.3, 0.28313842024448094},
        {-1.2, 0.7, -0.6, 0.041014421748693214},  {2.5, 2.0, 0.95, 0.9770151325239154},
        {0.5, 0.5, 0.9998, 0.6886533512732873},   {0.3, 0.4, -0.9995, 0.27333316379927675},
        {-1.0, 2.0, 0.99995, 0.15865525393145707}, {1.0, 1.5, -0.99995, 0.7745375447996848},
        {-3.0, 1.0, 0.999, 0.0013498980316301035}, {-0.5, -0.5, -0.999, 0.0},
        {6.0, -2.0, 0.4, 0.022750131948178577},   {-7.0, -6.5, 0.8, 1.2501111257279263e-13},
        {8.0, 9.0, -0.7, 0.9999999999999993},     {-2.0, 3.0, 0.0, 0.022719421589843036},
    };
    // The 1e-7 tolerance is looser than the reference values' own accuracy.
    for (const auto& c : cases)
        EXPECT_NEAR(bivariate_normal_cdf(c.a, c.b, c.rho), c.expected, 1e-7) << c.a << " " << c.b << " " << c.rho;
    // An infinite bound drops that variable: -inf gives 0, and +inf leaves the univariate Phi(b).
    // A NaN correlation is expected to give 0.
    EXPECT_EQ(bivariate_normal_cdf(-INFINITY, 1.0, 0.2), 0.0);
    EXPECT_EQ(bivariate_normal_cdf(INFINITY, 1.0, 0.2), standard_normal_cdf(1.0));
    EXPECT_EQ(bivariate_normal_cdf(1.0, 2.0, NAN), 0.0);
    // Phi at published points: A&S table 26.1.
    EXPECT_NEAR(standard_normal_cdf(1.0), 0.8413447460685429, 1e-15);
    EXPECT_NEAR(standard_normal_cdf(-3.0), 0.0013498980316300946, 1e-15);
}

// The placement over listed values; NaN stands for a sample that cannot be judged.
std::optional<std::pair<std::uint64_t, std::uint64_t>> place(const std::vector<double>& values,
                                                             const std::vector<double>& offsets, double required) {
    // Each sample is judged by its value, with NaN mapped to no judgement, and its offset in
    // seconds decides the span a window covers.
    return find_placement(
        values.size(),
        [&](std::uint64_t u) { return std::isnan(values[u]) ? std::nullopt : std::optional(values[u]); },
        [&](std::uint64_t u) { return offsets[u]; }, required);
}

TEST(Placement, Edges) {
    using Placed = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // Even though the 0 s span is shorter than the 10 s required, the test expects both samples
    // back rather than nothing.
    EXPECT_EQ(place({1.0, 1.0}, {0.0, 0.0}, 10.0), Placed({0, 1}));  // a zero-length span: two samples
    // A dip at the start: a 2-sample window settles after it; the earliest start wins ties.
    const std::vector<double> values{-1.0, 0.5, 2.0, 2.0, 2.0, 0.1};
    const std::vector<double> offsets{0.0, 60.0, 120.0, 180.0, 240.0, 300.0};
    const struct {
        double required;
        Placed expected;
    } cases[] = {{60.0, Placed({2, 3})}, {0.0, Placed({2, 2})}, {-5.0, Placed({2, 2})}, {NAN, Placed({2, 2})},
                 {300.0, Placed({0, 5})}, {150.0, Placed({1, 4})}};
    for (const auto& c : cases) EXPECT_EQ(place(values, offsets, c.required), c.expected) << c.required;
    // One sample that cannot be judged, even outside the best placement, leaves nothing judged.
    std::vector<double> gap = values;
    gap[5] = NAN;
    // The NaN at index 5 lies outside the best 60 s window {2,3}, yet no placement is returned.
    EXPECT_EQ(place(gap, offsets, 60.0), std::nullopt);
    EXPECT_EQ(place(gap, offsets, 1000.0), std::nullopt);
}

RPORequirement requirement(double start, double end, double required, std::string label = "r") {
    // A requirement runs from start to end seconds and needs `required` seconds inside that span.
    return {std::move(label), at(start), at(end), TimeSpan::from_seconds(required), std::nullopt};
}

TEST(SuccessEvaluation, DeterministicAndDegenerateCases) {
    const auto trajectory = perch(2.0, 3600.0);
    RPOConstraints ranges;
    ranges.minimum_range = 1.0;
    ranges.maximum_range = 2.5;
    const std::vector<RPORequirement> one{requirement(0.0, 3600.0, 600.0)};
    // Without navigation sigmas or execution error, the perch's constant 2 km range lies inside
    // [1, 2.5]. Each gate's z score is infinite, and the probability is exactly 1.
    const auto deterministic = model(std::nullopt, 0.0).evaluate(trajectory, ranges, one);
    EXPECT_EQ(deterministic.probability, 1.0);
    ASSERT_EQ(deterministic.gates.size(), 2u);
    EXPECT_EQ(deterministic.gates[0].z_score, INFINITY);
    ranges.maximum_range = 1.5;
    // A 1.5 km ceiling is below the 2 km range, so the deterministic answer is 0.
    EXPECT_EQ(model(std::nullopt, 0.0).evaluate(trajectory, ranges, one).probability, 0.0);
    EXPECT_EQ(model(std::nullopt, 0.0).evaluate(trajectory, ranges, {}).probability, 1.0);
    // With no range limits set, no gates are produced at all.
    EXPECT_EQ(model(std::nullopt, 0.0).evaluate(trajectory, RPOConstraints{}, one).gates.size(), 0u);

    // A span the trajectory does not reach cannot be sampled: its first gate fails closed.
    RPOConstraints range_rate;
    range_rate.maximum_range = 10.0;
    range_rate.maximum_range_rate = 1.0;
    const std::vector<RPORequirement> outside{requirement(0.0, 600.0, 0.0, "ok"), requirement(0.0, 600.0, 60.0, "bad")};
    // With a zero sampling step, the test expects probability 0, a NaN margin and a -inf z score
    // on the first gate.
    const auto bad_step = model(RPONavigationSigmas{0.1, 0.1, 0.1}, 0.0, 0.0).evaluate(trajectory, range_rate, outside);
    EXPECT_EQ(bad_step.probability, 0.0);
    ASSERT_EQ(bad_step.gates.size(), 2u);
    EXPECT_EQ(bad_step.gates[0].gate, "maximum range");
    EXPECT_TRUE(std::isnan(bad_step.gates[0].margin));
    EXPECT_EQ(bad_step.gates[0].z_score, -INFINITY);

    // Zero length with both range gates and sigma > 0: gradients opposite, correlation -1, both
    // kept; the second factor is max(Phi(z1) + Phi(z2) - 1, 0) / Phi(z1).
    ranges.maximum_range = 2.3;
    const std::vector<RPORequirement> instant{requirement(0.0, 0.0, 0.0)};
    // On the v-bar the range gradient lies along in-track, so the range sigma equals the 0.4
    // in-track sigma. The margins are 2.3 - 2 = 0.3 on the ceiling and 2 - 1 = 1 on the floor.
    const auto s = model(RPONavigationSigmas{0.0, 0.4, 0.0}, 0.0).evaluate(trajectory, ranges, instant);
    ASSERT_EQ(s.gates.size(), 2u);
    const double p1 = s.gates[0].probability, p2 = s.gates[1].probability;
    EXPECT_NEAR(s.gates[0].sigma, 0.4, 1e-12);
    EXPECT_NEAR(p1, standard_normal_cdf(0.3 / 0.4), 1e-12);
    // p1 = Phi(0.75), about 0.773, and p2 = Phi(2.5), about 0.994, so the composed probability is
    // p1 + p2 - 1, about 0.767.
    EXPECT_NEAR(s.probability, p1 * (std::max(p1 + p2 - 1.0, 0.0) / p1), 1e-12);

    // Two copies of one requirement correlate at 1: the copy is dropped before composition.
    const std::vector<RPORequirement> twice{requirement(0.0, 0.0, 0.0, "a"), requirement(0.0, 0.0, 0.0, "b")};
    const auto doubled = model(RPONavigationSigmas{0.0, 0.4, 0.0}, 0.0).evaluate(trajectory, ranges, twice);
    // Both copies keep their gates in the report; only the composition ignores the duplicate.
    EXPECT_EQ(doubled.gates.size(), 4u);
    EXPECT_NEAR(doubled.probability, s.probability, 1e-15);
}

TEST(SuccessComposition, IndependentGatesMultiplyAndAZeroGateEndsIt) {
    const auto m = model(RPONavigationSigmas{0.1, 0.1, 0.1}, 0.0);
    auto record = [&](double z, std::array<double, 6> gradient) {
        ScoredMargin r;
        // The margin is z x 0.1 with sigma 0.1, so the stored z score and probability Phi(z) agree
        // with the margin.
        r.record = {"minimum range", "r", kStart, z * 0.1, 0.1, z, standard_normal_cdf(z)};
        r.gradient = gradient;
        return r;
    };
    // Radial and in-track gradients at the reference epoch are uncorrelated under diagonal sigmas.
    const std::vector<ScoredMargin> independent{record(0.5, {1, 0, 0, 0, 0, 0}), record(1.5, {0, 1, 0, 0, 0, 0}),
                                                record(-0.2, {0, 0, 1, 0, 0, 0})};
    EXPECT_NEAR(compose_success_probability(m, independent),
                standard_normal_cdf(0.5) * standard_normal_cdf(1.5) * standard_normal_cdf(-0.2), 1e-9);
    EXPECT_EQ(decorrelate_margins(m, independent).size(), 3u);
    std::vector<ScoredMargin> zero = independent;
    zero[0].record.probability = 0.0;
    // A single gate of probability 0 forces the whole product to 0, and an empty list gives 1.
    EXPECT_EQ(compose_success_probability(m, zero), 0.0);
    EXPECT_EQ(compose_success_probability(m, {}), 1.0);
}

struct Case {
    // Times are in seconds from kStart. The three flags are the expected verdict parts, and
    // `completion` is the expected offset of effect completion, if any.
    const char* name;
    double minimum_duration;
    std::vector<RPOWindow> windows;
    std::size_t waypoints;  // in the profile; two are visited
    double deadline;
    bool window, visits, deadline_met;
    std::optional<double> completion;
    std::string first_label;
};

TEST(EffectAssessment, RequirementsCompletionAndVerdict) {
    const auto trajectory = perch(2.0, 7200.0);
    const InspectionWaypoint w = *InspectionWaypoint::create({0.0, 2.0, 0.0});
    // Two visits to the same waypoint, ending at 700 s and 1500 s.
    const std::vector<WaypointVisit> visits{{w, at(100.0), at(700.0)}, {w, at(900.0), at(1500.0)}};
    // The second window lasts 3600 s, so a 3600.5 s minimum fits in neither window.
    const std::vector<RPOWindow> two{{at(0.0), at(300.0)}, {at(400.0), at(4000.0)}};
    const Case cases[] = {
        {"no window long enough", 3600.5, two, 2, 7200.0, false, true, false, std::nullopt, "visit 1"},
        {"zero minimum duration: the earliest start", 0.0, two, 2, 7200.0, true, true, true, 1500.0,
         "condition window"},
        {"the first qualifying window", 200.0, two, 2, 7200.0, true, true, true, 1500.0, "condition window"},
        {"the window completes last", 3000.0, two, 2, 7200.0, true, true, true, 3400.0, "condition window"},
        {"completion exactly at the deadline", 3000.0, two, 2, 3400.0, true, true, true, 3400.0,
         "condition window"},
        {"one waypoint unvisited", 0.0, two, 3, 7200.0, true, false, false, std::nullopt, "condition window"},
    };
    for (const Case& c : cases) {
        RPOConstraints gates;
        gates.minimum_duration = TimeSpan::from_seconds(c.minimum_duration);
        gates.minimum_range = 1.0;
        auto profile = RPOProfile::create(10.0, at(c.deadline))
                           ->with_waypoints(std::vector<InspectionWaypoint>(c.waypoints, w))
                           .with_minimum_success_probability(0.5);
        const std::vector<ModifiedJulianDate> epochs{at(0.0), at(50.0), at(60.0)};
        const std::vector<CartesianVector> dvs{{0.001, 0.0, 0.0}, {0.0, 0.001, 0.0}};
        const EffectAssessment a = assess_effect({profile, TimeSpan::from_seconds(60.0), nullptr, kStart, kN, trajectory,
                                                  epochs, dvs, {}, {}, c.windows, visits, gates});
        EXPECT_EQ(a.verdict.window_satisfied, c.window) << c.name;
        EXPECT_EQ(a.verdict.visits_satisfied, c.visits) << c.name;
        EXPECT_EQ(a.verdict.deadline_satisfied, c.deadline_met) << c.name;
        // The 0.5 floor is met because the 2 km perch sits 1 km above the 1 km minimum range.
        EXPECT_TRUE(a.verdict.success_floor_satisfied) << c.name;  // the perch keeps 1 km of margin
        EXPECT_EQ(a.effect_completion, c.completion ? std::optional(at(*c.completion)) : std::nullopt) << c.name;
        ASSERT_FALSE(a.requirements.empty()) << c.name;
        // When no window qualifies, the list starts at the visits rather than at a
        // condition-window requirement.
        EXPECT_EQ(a.requirements.front().label, c.first_label) << c.name;
        EXPECT_EQ(a.requirements.back().label, "visit 2") << c.name;
        EXPECT_EQ(a.requirements.back().required_duration, w.dwell) << c.name;
    }
}

}  // namespace success_model_test
}  // namespace tarvelo::propagation
