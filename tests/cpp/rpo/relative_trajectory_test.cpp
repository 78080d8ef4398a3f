// Relative trajectories and their sample grid: the segmenting rules and the edge cases whose
// answers are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/rpo/windows/propagated_trajectory.hpp"
#include "propagation/rpo/windows/scan_grid.hpp"

namespace tarvelo::propagation {
namespace relative_trajectory_test {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

// Mean motion in rad/s, a period of 2π / 0.0011 ≈ 5712 s.
constexpr double kN = 0.0011;
const ModifiedJulianDate kStart{60000, 0, time::TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return add_seconds(kStart, seconds); }

// Tags every helper state RIC at kStart, as the closed-form trajectories require.
CartesianState ric(CartesianVector p, CartesianVector v) {
    return CartesianState{kStart, p, v, std::nullopt, frames::ReferenceFrame::RIC};
}

const CartesianState kInitial = ric({1.0, 2.0, 0.5}, {0.001, -0.002, 0.0005});

// The checks run in a fixed order: frame tag, then velocity, then a zero span, reported as
// span(0.0).
TEST(ClosedFormTrajectory, RefusesItsInputsInOrder) {
    CartesianState teme = kInitial;
    teme.reference_frame = frames::ReferenceFrame::TEME;
    EXPECT_EQ(ClosedFormTrajectory::coast(kN, teme, at(10)).error().kind, TargetingErrorKind::NotTaggedRic);
    CartesianState bare = kInitial;
    bare.velocity.reset();
    EXPECT_EQ(ClosedFormTrajectory::coast(kN, bare, at(10)).error().kind, TargetingErrorKind::MissingVelocity);
    const auto zero = ClosedFormTrajectory::coast(kN, kInitial, kStart);
    EXPECT_EQ(zero.error(), TargetingError::span(0.0));
    // The index counts burns in epoch order: the early one sorts first whatever the input order.
    const auto early = ClosedFormTrajectory::polygonal(
        kN, kInitial, {{at(5), {}}, {kStart.add_nanoseconds(-1), {}}}, at(10));
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().kind, TargetingErrorKind::BurnOutsideSpan);
    EXPECT_EQ(early.error().index, 0u);
    EXPECT_NEAR(early.error().value, 1e-9, 1e-15);
    const auto late = ClosedFormTrajectory::polygonal(kN, kInitial, {{at(5), {}}, {at(11), {}}}, at(10));
    EXPECT_EQ(late.error().index, 1u);
    EXPECT_NEAR(late.error().value, 1.0, 1e-9);
}

TEST(ClosedFormTrajectory, EpochsAcrossTimeSystemsWithoutTablesAreAnErrorOrAnAbsentState) {
    // UT1 far past any Earth-orientation table: the difference cannot be had.
    const ModifiedJulianDate ut1{99999999, 0, time::TimeSystem::UT1};
    // A UT1 end epoch far past any table cannot be differenced with the UTC start, so building
    // refuses it.
    const auto refused = ClosedFormTrajectory::coast(kN, kInitial, ut1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, TargetingErrorKind::EpochConversionFailed);
    const auto coast = ClosedFormTrajectory::coast(kN, kInitial, at(100));
    // Querying an existing trajectory at such an epoch gives no state rather than an error.
    EXPECT_FALSE(coast->get_relative_state(0, ut1).has_value());
}

TEST(ClosedFormTrajectory, BurnsAtTheEndsFoldOrDropAndEqualEpochsMerge) {
    const CartesianVector a{0.001, 0.0, 0.0};
    const CartesianVector b{0.0, 0.002, -0.001};
    // A burn at the start folds into the initial velocity and one at the end is dropped, leaving a
    // single segment and no burn epochs.
    const auto folded = ClosedFormTrajectory::polygonal(kN, kInitial, {{kStart, a}, {at(100), b}}, at(100));
    ASSERT_TRUE(folded.has_value());
    EXPECT_EQ(folded->segment_count(), 1u);
    EXPECT_TRUE(folded->burn_epochs().empty());
    EXPECT_EQ(folded->get_segment_state(0)->velocity, *kInitial.velocity + a);

    // The two burns at 40 s merge into one kick a + b, leaving three segments, and the input order
    // has no effect on the stored states.
    const auto merged = ClosedFormTrajectory::polygonal(kN, kInitial, {{at(40), b}, {at(20), a}, {at(40), a}}, at(100));
    const auto ordered = ClosedFormTrajectory::polygonal(kN, kInitial, {{at(20), a}, {at(40), b}, {at(40), a}}, at(100));
    ASSERT_TRUE(merged.has_value());
    ASSERT_EQ(merged->segment_count(), 3u);
    ASSERT_EQ(merged->burn_epochs().size(), 2u);
    EXPECT_EQ(merged->burn_epochs()[1], at(40));
    const auto pre = merged->get_relative_state(1, at(40));
    const auto post = merged->get_relative_state(2, at(40));
    const CartesianVector kick = *post->velocity - *pre->velocity;
    EXPECT_NEAR(kick.x, a.x + b.x, 1e-15);
    EXPECT_NEAR(kick.y, a.y + b.y, 1e-15);
    EXPECT_NEAR(kick.z, a.z + b.z, 1e-15);
    ASSERT_EQ(merged->hill_states().size(), ordered->hill_states().size());
    for (std::size_t i = 0; i < merged->hill_states().size(); ++i)
        EXPECT_EQ(merged->hill_states()[i], ordered->hill_states()[i]);
}

TEST(ClosedFormTrajectory, SegmentsAgreeWithOneUninterruptedCoastAndRunBackwards) {
    const auto coast = ClosedFormTrajectory::coast(kN, kInitial, at(3600));
    // A zero burn at 1000 s splits the coast without changing it: the second segment matches the
    // uninterrupted coast to 1e-12 km.
    const auto cut = ClosedFormTrajectory::polygonal(kN, kInitial, {{at(1000), {}}}, at(3600));
    ASSERT_TRUE(coast && cut);
    const auto whole = coast->get_relative_state(0, at(2500));
    const auto after = cut->get_relative_state(1, at(2500));
    EXPECT_NEAR(whole->position.x, after->position.x, 1e-12);
    EXPECT_NEAR(whole->position.y, after->position.y, 1e-12);
    // Asking a one-segment coast for segment 1 gives no state.
    EXPECT_FALSE(coast->get_relative_state(1, at(10)).has_value());
    // A segment can be evaluated before its start, here an hour back.
    const auto back = coast->get_relative_state(0, at(-3600));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->epoch, at(-3600));
    // At zero elapsed the stored state comes back (static convention round trip).
    const auto start = coast->get_relative_state(0, kStart);
    EXPECT_NEAR(start->velocity->y, kInitial.velocity->y, 1e-18);
}

// Samples every 60 s of a 7000 km equatorial circle at 0.0011 rad/s; `offset` shifts x by a
// constant, so two arcs differing only in offset have an inertial difference of (offset, 0, 0).
elements::Ephemeris arc(double first, double last, frames::ReferenceFrame frame, double offset) {
    elements::Ephemeris e;
    e.satellite_id = "arc";
    for (double t = first; t <= last; t += 60.0) {
        const double w = 0.0011 * t;
        e.states.push_back(CartesianState{at(t), {7000.0 * std::cos(w) + offset, 7000.0 * std::sin(w), 0.0},
                                          CartesianVector{-7.7 * std::sin(w), 7.7 * std::cos(w), 0.0}, std::nullopt,
                                          frame});
    }
    return e;
}

TEST(PropagatedTrajectory, KeepsDistinctInteriorBurnsAndReadsOnlyTheCommonCoverage) {
    const auto chief = arc(0, 3600, frames::ReferenceFrame::TEME, 0.0);
    const auto chaser = arc(600, 7200, frames::ReferenceFrame::TEME, 1.0);
    // Burn epochs are sorted and deduplicated; 5000 s lies past the span and is dropped, giving
    // boundaries 0, 300, 900 and 1800 s and so three segments.
    const auto view = PropagatedTrajectory::create(chief, chaser, at(0), at(1800),
                                                   {at(900), at(0), at(1800), at(300), at(900), at(5000)});
    ASSERT_TRUE(view.has_value());
    const std::vector<ModifiedJulianDate> expected{at(0), at(300), at(900), at(1800)};
    EXPECT_TRUE(std::ranges::equal(view->segment_boundaries(), expected));
    EXPECT_FALSE(view->get_relative_state(0, at(300)).has_value());  // before the chaser's arc
    // Index 7 exceeds the three segments and still returns a state; the value comes from the two
    // arcs at the epoch.
    const auto inside = view->get_relative_state(7, at(1200));
    ASSERT_TRUE(inside.has_value());
    // The 1 km inertial x offset projected on the radial axis (cos w, sin w, 0) is cos(0.0011 ×
    // 1200).
    EXPECT_NEAR(inside->position.x, std::cos(0.0011 * 1200), 1e-9);
    EXPECT_TRUE(view->get_relative_state(0, at(3000)).has_value());  // past the span, inside both arcs

    // The view borrows its arcs: they must outlive it.
    const auto later = arc(4000, 5000, frames::ReferenceFrame::TEME, 1.0);
    // Arcs at 0–3600 s and 4000–5000 s never overlap, so there is no coverage start.
    const auto apart = PropagatedTrajectory::create(chief, later, at(0), at(1800), {});
    EXPECT_FALSE(apart->coverage_start().has_value());
    const auto j2000 = arc(0, 3600, frames::ReferenceFrame::J2000, 1.0);
    const auto frames = PropagatedTrajectory::create(chief, j2000, at(0), at(1800), {});
    // Arcs in different frames give no relative state.
    EXPECT_FALSE(frames->get_relative_state(0, at(600)).has_value());
    // An end 10 s before the start is refused as span(−10.0).
    EXPECT_EQ(PropagatedTrajectory::create(chief, chaser, at(10), at(0), {}).error(), TargetingError::span(-10.0));
}

TEST(ScanGrid, HoldsTheStepsAfterTheStartAndEndsExactlyAtTheEnd) {
    struct Case {
        double span;
        double step;
        std::vector<double> offsets;
    };
    // The start is never a sample and the end always is when the span is positive: 121 s at 60 s
    // gives 60, 120 and 121; a zero or negative span gives nothing.
    for (const Case& c : std::vector<Case>{{120, 60, {60, 120}}, {121, 60, {60, 120, 121}}, {60, 60, {60}},
                                           {0, 60, {}}, {-5, 60, {}}, {1, 0.4, {0.4, 0.8, 1.0}}}) {
        const ScanGrid grid = ScanGrid::over(kStart, at(c.span), c.step);
        ASSERT_EQ(grid.size(), c.offsets.size()) << c.span << " " << c.step;
        for (std::size_t k = 0; k < c.offsets.size(); ++k) EXPECT_EQ(grid[k], at(c.offsets[k]));
    }
    // A vanishing step is a rule of 2^64 - 1 samples, not a list.
    const ScanGrid tiny = ScanGrid::over(kStart, at(86400), 5e-324);
    EXPECT_EQ(tiny.size(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(ScanGrid::over(kStart, at(86400), std::nan("")).size(), 1u);
    // An epoch difference across time systems without tables scans nothing.
    EXPECT_EQ(ScanGrid::over(at(0), ModifiedJulianDate{99999999, 0, time::TimeSystem::UT1}, 60).size(), 0u);
}

}  // namespace relative_trajectory_test
}  // namespace tarvelo::propagation
