// Condition windows and crossings on cases whose edges are known exactly: the chief arc's end
// under a lighting gate, the permission gate, and samples the relative state cannot give.
#include <gtest/gtest.h>

#include "propagation/rpo/windows/axis_crossings.hpp"
#include "propagation/rpo/windows/closed_form_trajectory.hpp"
#include "propagation/rpo/windows/condition_windows.hpp"
#include "propagation/rpo/windows/propagated_trajectory.hpp"

namespace tarvelo::propagation {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

constexpr double kN = 0.0011;
// TT reaches the analytic Sun without the time tables.
const ModifiedJulianDate kStart{60000, 0, time::TimeSystem::TT};
const time::TimeSpan kStep = time::TimeSpan::from_seconds(60.0);

ModifiedJulianDate at(double seconds) { return add_seconds(kStart, seconds); }

// A perch 2 km ahead at rest in the rotating frame: every range gate holds throughout.
ClosedFormTrajectory perch() {
    const CartesianState s{kStart, {0.0, 2.0, 0.0}, CartesianVector{-kN * 2.0, 0.0, 0.0}, std::nullopt,
                           frames::ReferenceFrame::RIC};
    return *ClosedFormTrajectory::coast(kN, s, at(3600));
}

// The chief far out on the sunward side of a date near the equinox: always lit.
elements::Ephemeris chief_arc(double last) {
    elements::Ephemeris e;
    e.satellite_id = "chief";
    for (double t = 0.0; t <= last; t += 30.0)
        e.states.push_back(CartesianState{at(t), {42164.0, 0.0, 0.0}, CartesianVector{0.0, 3.07, 0.0}, std::nullopt,
                                          frames::ReferenceFrame::TEME});
    return e;
}

TEST(ConditionWindows, LightingGateClosesAtTheMidpointOfTheBracketWhereTheChiefArcEnds) {
    RPOConstraints lit;
    lit.minimum_sun_angle = 1e-9;
    const auto windows = find_condition_windows(perch(), chief_arc(1810.0), lit, kStep);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].start_epoch, kStart);
    // Samples at 1800 s (covered) and 1860 s (not): the closing edge is their midpoint.
    EXPECT_EQ(windows[0].end_epoch, at(1830.0));
    // Without a lighting gate the arc is never read: an empty one changes nothing.
    const auto unlit = find_condition_windows(perch(), elements::Ephemeris{}, RPOConstraints{}, kStep);
    EXPECT_EQ(unlit, (std::vector<RPOWindow>{{kStart, at(3600)}}));
}

TEST(ConditionWindows, ForbiddenAxesAndUnevaluableSamplesFailClosed) {
    RPOConstraints no_r_bar;
    no_r_bar.allow_r_bar_crossing = false;
    EXPECT_EQ(find_condition_windows(perch(), {}, no_r_bar, kStep).size(), 1u);  // ahead, one in-track sign
    RPOConstraints no_v_bar;
    no_v_bar.allow_v_bar_crossing = false;
    EXPECT_TRUE(find_condition_windows(perch(), {}, no_v_bar, kStep).empty());  // radial identically zero
    EXPECT_TRUE(scan_condition_windows(perch(), {}, no_v_bar, kStep).size() == 1u);

    // A propagated view whose arcs cover only the first half: no window and no permission there.
    const auto chief = chief_arc(1800.0);
    auto chaser = chief;
    for (auto& s : chaser.states) s.position.y += 1.0;
    const auto view = *PropagatedTrajectory::create(chief, chaser, kStart, at(3600), {});
    const auto windows = find_condition_windows(view, chief, RPOConstraints{}, kStep);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].start_epoch, kStart);
    EXPECT_EQ(windows[0].end_epoch, at(1830.0));
    EXPECT_TRUE(requires_crossing_permission(view, AxisComponent::RADIAL, kStep));
    EXPECT_TRUE(requires_crossing_permission(view, AxisComponent::IN_TRACK, kStep));
}

TEST(AxisCrossings, ACosineCrossesOnceAndAPerchOnTheAxisNever) {
    // Radial x(t) = cos(nt) (Hill in-track rate -2 n x0): zero at the quarter period.
    const double quarter = 3.141592653589793 / (2.0 * kN);
    const CartesianState s{kStart, {1.0, 0.0, 0.0}, CartesianVector{0.0, -kN, 0.0}, std::nullopt,
                           frames::ReferenceFrame::RIC};
    const auto coast = *ClosedFormTrajectory::coast(kN, s, at(2.0 * quarter + 10.0));
    const auto crossings = find_axis_crossings(coast, AxisComponent::RADIAL, kStep);
    ASSERT_EQ(crossings.size(), 1u);
    EXPECT_NEAR(*span_seconds(crossings[0], kStart), quarter, 1e-3);
    EXPECT_TRUE(requires_crossing_permission(coast, AxisComponent::RADIAL, kStep));
    EXPECT_TRUE(find_axis_crossings(perch(), AxisComponent::RADIAL, kStep).empty());
    EXPECT_TRUE(requires_crossing_permission(perch(), AxisComponent::RADIAL, kStep));
    EXPECT_FALSE(requires_crossing_permission(perch(), AxisComponent::IN_TRACK, kStep));
    EXPECT_TRUE(requires_crossing_permission(perch(), AxisComponent::IN_TRACK, time::TimeSpan{}));
}

}  // namespace
}  // namespace tarvelo::propagation
